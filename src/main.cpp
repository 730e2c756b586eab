/*
 * Passes the arguments to `tarn::cmd::main` and exits with its result.
 */
#include "cmd/root.h"

int main(int argc, char** argv) { return tarn::cmd::main(argc, argv); }
