// sibling.dll: a library that jvm-sibling.dll imports, as a runtime's
// jvm.dll imports the C runtime's libraries from the runtime's bin folder.
extern "C" __declspec(dllexport) int StandinSibling()
{
    return 1;
}
