/*
 * Defines the one runstate object, which starts with its members' defaults.
 */
#include "report/state.h"

runstate run;
