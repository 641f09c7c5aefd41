/*
 * Passes the command line on to run, and exits with 0 once that returns.
 */
#include "lib/run.h"

int main(int argc, char** argv) { tallyfern::run(argc, argv); }
