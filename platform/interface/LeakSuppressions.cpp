// Built into sanitizer builds only. libdbus, which Qt loads on X11, keeps
// blocks that only dbus_shutdown() frees, and nothing calls that: the leak
// checker is told to pass over them, and over nothing else.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char*
__lsan_default_suppressions()
{
	return "leak:libdbus-1.so\n";
}
