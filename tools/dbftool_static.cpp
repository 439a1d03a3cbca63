// Linked statically (tools/CMakeLists.txt), dbftool loads no shared objects:
// ICU, which can load plug-ins and data at run time, is given a dlopen that
// always fails, as it would for a missing file. So the C library's dlopen,
// which a static program could only use with the very C library it was
// linked with, is not linked in.
extern "C" void* __wrap_dlopen(const char* /*file*/, int /*mode*/) {
  return nullptr;
}
