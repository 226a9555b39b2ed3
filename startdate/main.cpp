/*
 * Hands the command line to talydate and exits with its status.
 */
#include "startdate/talydate.h"

int main(int argc, char** argv) { return talydate(argc, argv); }
