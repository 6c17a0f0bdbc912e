#pragma once

/** libjack prints a handful of lines to stderr whenever a client finds no server running
    ("Cannot connect to server socket ..."), and the device list asks for one at every scan.
    While a JackProbe exists those lines are dropped; JACK's other messages still reach
    stderr. Message thread. */
class JackProbe
{
public:
    JackProbe();
    ~JackProbe();

    JackProbe(const JackProbe&) = delete;
    JackProbe& operator=(const JackProbe&) = delete;
};
