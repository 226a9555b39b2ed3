// The directory file conftaly.dir: the board's directory and the gateway's,
// asked for by the setup dialogue and read at the start of every report run.
#pragma once

// The dialogue of option -p; it writes conftaly.dir.
void setupdirs();

// Reads conftaly.dir and composes the paths of the three outside files;
// ends the program with message 16 when the file cannot be opened.
void loaddirs();
