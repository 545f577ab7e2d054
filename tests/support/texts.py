"""Message texts the programs must print, byte for byte."""


def usage(program, separator=None):
    """The usage text; the path separator is ';' for a Windows program
    (one whose name ends in .exe) and ':' for a Linux one."""
    if separator is None:
        separator = ";" if program.lower().endswith(".exe") else ":"
    return (f"Usage: {program} [-options] class [args...]\n"
            "           (to execute a class)\n"
            f"   or  {program} -jar [-options] jarfile [args...]\n"
            "           (to execute a jar file)\n"
            "\n"
            "where options include:\n"
            "    -cp -classpath <directories and zip/jar files separated by " + separator + ">\n"
            "              set search path for application classes and resources\n"
            "    -D<name>=<value>\n"
            "              set a system property\n"
            "    -verbose[:class|gc|jni]\n"
            "              enable verbose output\n"
            "    -version  print product version\n"
            "    -? -help  print this help message\n"
            "    -X        print help on non-standard options\n")


def no_manifest_attribute(jar):
    return f"Failed to load Main-Class manifest attribute from\n{jar}\n"


def stop_trace_line(port):
    """The stop request's trace line on this little-endian machine."""
    swapped = ((port & 0xff) << 8) | ((port >> 8) & 0xff)
    return f"{port:x} 100007f {swapped:x} \n"
