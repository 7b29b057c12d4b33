// What happens when the C++ runtime has to give up (an exception escaping a
// window procedure, which must not happen): the process aborts.
//
// NOTE: libstdc++'s default handler names the exception on stderr, which a
// GUI program does not have, and brings the whole C++ demangler into the
// statically linked exe (about a quarter of its size). Defining the handler
// here keeps the library's own out of the link.
#include <cstdlib>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
