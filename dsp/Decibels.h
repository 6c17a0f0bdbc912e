#pragma once

/** Amplitude and decibels in single precision, as the gains and the display use them. */

/** 20·log10(|amp|); 0 gives -infinity. */
float ampToDB(float amp);
float DBToAmp(float dB);
