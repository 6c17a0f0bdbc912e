#pragma once

/** libjack prints a handful of lines to stderr whenever a client finds no server running
    ("Cannot connect to server socket ..."), and every scan of the device list opens one, at
    start and in the Audio dialog. This sends libjack's messages nowhere, as JUCE does itself
    once a JACK device is open. Does nothing without libjack. */
void quietenJackProbes();
