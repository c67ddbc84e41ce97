// One engine: the whole program, command line to exit status, on the model
// compiled in one precision.  The program links the single-precision engine
// (namespace pemarch) and the double-precision one (the same sources
// compiled with the namespace renamed pemarch_double), and enters the second
// through one C function with plain arguments, so that no type is shared
// between the two.
#pragma once

namespace pemarch {

// Reads the command line again (main has checked it), puts it into effect and
// runs or checks the input; returns the exit status.  `asked` is the
// Precision asked for (as an int), `auto_bound` the bound E when auto chose
// this engine, else negative.
int run_engine(int argc, char** argv, const char* program, const char* version_line, int asked,
               double auto_bound);

}  // namespace pemarch

// The double-precision engine's run_engine.
extern "C" int pemarch_double_main(int argc, char** argv, const char* program,
                                   const char* version_line, int asked, double auto_bound);
