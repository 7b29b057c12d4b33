// What the C++ runtime does when it fails, in the statically linked Windows
// exes: the pieces of libstdc++ that are replaced here keep much larger ones
// out of the link. Every Windows program links this file (the tests do not:
// they keep the library's own behaviour).
//
// NOTE: the GNU linker keeps each archive member it takes whole, unwind
// tables and all, so one reference into a big member costs all of it.
#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>

namespace daylimit {
namespace {

// A failure the library raises with one of its literal texts (a length
// beyond max_size, a position past the end): a "cannot happen" here, caught
// and shown as any other std::exception.
class LibraryError : public std::exception {
 public:
  explicit LibraryError(const char* what) : what_(what) {}
  const char* what() const noexcept override { return what_; }

 private:
  const char* what_;
};

}  // namespace
}  // namespace daylimit

// What happens when the runtime has to give up (an exception escaping a
// window procedure, which must not happen): the process aborts.
//
// NOTE: libstdc++'s default handler names the exception on stderr, which a
// GUI program does not have, and brings the whole C++ demangler into the
// exe (about a quarter of its size).
namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx

// NOTE: the library's containers and strings raise their errors through
// these functions, whose own versions sit in one member with the std::logic_error
// and std::runtime_error families; those hold their messages in strings of
// the library's older ABI and so bring that whole second std::string along
// (some 55 KB). All of the member's functions are defined here, so that it is
// never needed; the error types that carry no message are the library's own.
namespace std {

void __throw_bad_exception() { throw bad_exception(); }
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_bad_cast() { throw bad_cast(); }
void __throw_bad_typeid() { throw bad_typeid(); }
void __throw_logic_error(const char* what) { throw daylimit::LibraryError(what); }
void __throw_domain_error(const char* what) { throw daylimit::LibraryError(what); }
void __throw_invalid_argument(const char* what) { throw daylimit::LibraryError(what); }
void __throw_length_error(const char* what) { throw daylimit::LibraryError(what); }
void __throw_out_of_range(const char* what) { throw daylimit::LibraryError(what); }
// The format's numbers are left out: the text says what failed.
void __throw_out_of_range_fmt(const char* format, ...) { throw daylimit::LibraryError(format); }
void __throw_runtime_error(const char* what) { throw daylimit::LibraryError(what); }
void __throw_range_error(const char* what) { throw daylimit::LibraryError(what); }
void __throw_overflow_error(const char* what) { throw daylimit::LibraryError(what); }
void __throw_underflow_error(const char* what) { throw daylimit::LibraryError(what); }

}  // namespace std
