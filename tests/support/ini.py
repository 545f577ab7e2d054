"""The program's INI file."""


def ini_text(service, params):
    """[service] with the keys as given, then [java] with params."""
    lines = ["[service]"]
    lines += [f"{key}={value}" for key, value in service.items()]
    lines += ["[java]", f"params={len(params)}"]
    lines += [f"param{i:02d}={value}" for i, value in enumerate(params)]
    return "\n".join(lines) + "\n"

