// Linked into jvm-sibling.dll only: an import from sibling.dll, which the
// loader must find when it loads the runtime's library.
extern "C" __declspec(dllimport) int StandinSibling();

int standinSiblingAnswer = StandinSibling();
