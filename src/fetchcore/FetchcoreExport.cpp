// Keeps the shared library non-empty while the resolver grows; it carries the library's version.
extern "C" __attribute__((visibility("default"))) const char* fetchcore_version()
{
    return "0.1";
}
