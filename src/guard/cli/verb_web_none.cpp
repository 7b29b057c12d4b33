// web in a build without the page: a Windows build made before setup.sh
// built OpenSSL and libqrencode for MinGW.
#include "guard/cli/guard_verbs.h"

namespace daylimit {

int WebVerb(VerbContext& context, const std::vector<std::string>&) {
  context.err += "daylimit-guard web: this build has no parent's page (it was built without OpenSSL or libqrencode)\n";
  return kVerbFailed;
}

}  // namespace daylimit
