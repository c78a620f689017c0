#!/usr/bin/env python3
"""Checks the documentation against the repository and the program.

  docs_test.py links ROOT
      Every relative link and image in ROOT/*.md, ROOT/docs/*.md and
      ROOT/docs/notes/*.md resolves:
      the file or folder exists inside ROOT, and a #anchor names a heading of
      the Markdown file it points to (anchors as GitHub makes them: lowercase,
      punctuation dropped, spaces to hyphens, -1, -2, ... for repeats). Links
      in code spans and code blocks are not links. Before the repository, the
      checker runs on a small set of files with known good and broken links
      and must find exactly the broken ones.
  docs_test.py options ROUGHPI USAGE_MD MAN_PAGE
      Every option that `ROUGHPI --help` lists is in the options table of
      USAGE_MD (the section "## Options") and in the OPTIONS section of the
      roff MAN_PAGE, and the options table lists no option that --help lacks.
  docs_test.py packages ROOT CPACK_CONFIG
      The dpkg commands in the code blocks of the same files name only the
      packages that CPACK_CONFIG (a build's CPackConfig.cmake) makes, and
      remove none while a package still installed depends on it; README.md
      and docs/library.md install all of them and remove all again. First
      the check runs on lines with known faults and must find exactly those.
  docs_test.py errors LIBRARY_MD SHARED_LIBRARY
      Each row of the table in LIBRARY_MD's "## Errors" gives the message
      that the C call (through SHARED_LIBRARY, by ctypes) leaves in
      roughpi_last_error() after returning -1, and that the Python call
      raises with the named exception (the module roughpi on PYTHONPATH).

Exits 1 with one line per fault. Cost: reads the files once; runs the
program once; the errors' calls take about a second."""
import os
import re
import subprocess
import sys
import tempfile
import unicodedata

FENCE = re.compile(r"^\s*(```|~~~)")
# [text](target) or ![alt](target); the target ends at whitespace or ')'.
LINK = re.compile(r"!?\[(?:[^\]\[]|\[[^\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
CODE_SPAN = re.compile(r"(`+)(?:(?!\1).)+?\1")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")


def prose_lines(text):
    """The lines of a Markdown text outside fenced code blocks, with their
    numbers, and with inline code spans blanked out."""
    in_fence = None
    for number, line in enumerate(text.split("\n"), 1):
        fence = FENCE.match(line)
        if fence:
            if in_fence is None:
                in_fence = fence.group(1)
            elif fence.group(1) == in_fence:
                in_fence = None
            continue
        if in_fence is None:
            yield number, CODE_SPAN.sub(lambda m: " " * len(m.group(0)), line)


def slug(heading):
    """GitHub's anchor for a heading's text."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # links: their text
    text = text.replace("`", "").replace("*", "")
    kept = []
    for c in text.lower():
        category = unicodedata.category(c)
        if c in " -" or category[0] in "LMN" or category == "Pc":
            kept.append(c)
    return "".join(kept).replace(" ", "-")


def anchors(path):
    found = set()
    seen = {}
    with open(path, encoding="utf-8") as f:
        text = f.read()
    in_fence = None
    for line in text.split("\n"):
        fence = FENCE.match(line)
        if fence:
            in_fence = fence.group(1) if in_fence is None else (None if fence.group(1) == in_fence else in_fence)
            continue
        heading = HEADING.match(line) if in_fence is None else None
        if heading:
            base = slug(heading.group(2))
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else f"{base}-{count}")
    return found


def markdown_files(root):
    files = []
    for folder in (root, os.path.join(root, "docs"), os.path.join(root, "docs", "notes")):
        if os.path.isdir(folder):
            files += [os.path.join(folder, n) for n in sorted(os.listdir(folder)) if n.endswith(".md")]
    return files


def link_faults(root):
    """The broken links of the Markdown files under root, and how many
    links were checked."""
    root = os.path.realpath(root)
    faults = []
    checked = 0
    anchor_cache = {}
    for path in markdown_files(root):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        where_base = os.path.relpath(path, root)
        for number, line in prose_lines(text):
            for match in LINK.finditer(line):
                target = match.group(1)
                if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I):
                    continue  # http:, https:, mailto: ...
                checked += 1
                where = f"{where_base}:{number}: '{target}'"
                file_part, _, anchor = target.partition("#")
                resolved = os.path.realpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
                if resolved != root and not resolved.startswith(root + os.sep):
                    faults.append(f"{where} points outside the repository")
                    continue
                if not os.path.exists(resolved):
                    faults.append(f"{where}: no such file or folder")
                    continue
                if anchor:
                    if not resolved.endswith(".md") or os.path.isdir(resolved):
                        faults.append(f"{where}: an anchor into a file that is not Markdown")
                        continue
                    if resolved not in anchor_cache:
                        anchor_cache[resolved] = anchors(resolved)
                    if anchor not in anchor_cache[resolved]:
                        faults.append(f"{where}: no heading with the anchor '#{anchor}'")
    return faults, checked


def check_the_checker():
    """The checker on files whose faults are known: it must report the
    broken links, each once, and nothing else."""
    page = "\n".join([
        "# Top",
        "## The walk: `avx512` and 10^18",
        "## Repeated",
        "## Repeated",
        "[ok file](other.md) [ok anchor](#the-walk-avx512-and-1018) [ok repeat](#repeated-1)",
        "[ok folder](sub/) [ok cross](other.md#second-section) ![ok image](sub/plot.png)",
        "[ok external](https://example.org/none) `[not a link](missing-in-code.md)`",
        "```",
        "[not a link either](missing-in-block.md)",
        "```",
        "[bad file](missing.md)",
        "[bad anchor](#the-walk)",
        "[bad repeat](#repeated-2)",
        "[bad cross](other.md#first-section)",
        "[bad outside](../../outside.md)",
        "![bad image](sub/none.png)",
        "[bad anchor into a folder](sub/#x)",
    ])
    expected = {"missing.md", "#the-walk", "#repeated-2", "other.md#first-section",
                "../../outside.md", "sub/none.png", "sub/#x", "../../README.md#none"}
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "sub"))
        with open(os.path.join(root, "README.md"), "w", encoding="utf-8") as f:
            f.write(page + "\n")
        with open(os.path.join(root, "other.md"), "w", encoding="utf-8") as f:
            f.write("# Other\n\n## Second section\n")
        open(os.path.join(root, "sub", "plot.png"), "wb").close()
        os.makedirs(os.path.join(root, "docs", "notes"))
        with open(os.path.join(root, "docs", "notes", "note.md"), "w", encoding="utf-8") as f:
            f.write("[ok back](../../README.md#top) [bad back](../../README.md#none)\n")
        faults, checked = link_faults(root)
    reported = {re.search(r"'([^']*)'", fault).group(1) for fault in faults}
    problems = []
    if reported != expected or len(faults) != len(expected):
        problems.append(f"link checker: reported {sorted(reported)}, expected {sorted(expected)}")
    if checked != 15:
        problems.append(f"link checker: checked {checked} links of the sample, expected 15")
    return problems


def check_links(root):
    problems = check_the_checker()
    faults, checked = link_faults(root)
    problems += faults
    if checked < 20:
        problems.append(f"only {checked} relative links found under {root}: the scan is broken")
    return problems


OPTION = re.compile(r"(?<![\w-])--?[A-Za-z][A-Za-z0-9-]*|(?<!\S)--(?!\S)")


def section(lines, start, is_next):
    """The lines after the one matching `start` up to the next that
    matches `is_next`."""
    for n, line in enumerate(lines):
        if start(line):
            rest = lines[n + 1:]
            for m, later in enumerate(rest):
                if is_next(later):
                    return rest[:m]
            return rest
    return None


def check_options(roughpi, usage_md, man_page):
    problems = []
    help_text = subprocess.run([roughpi, "--help"], capture_output=True, text=True, check=True).stdout
    listed = set(OPTION.findall(help_text))
    # The options --help must list: a guard against reading the wrong text.
    for option in ("--help", "--tuples", "--threads", "-t", "--"):
        if option not in listed:
            problems.append(f"'{option}' not found in roughpi --help: the scan is broken")

    with open(usage_md, encoding="utf-8") as f:
        usage = f.read().split("\n")
    table = section(usage, lambda l: l.strip() == "## Options", lambda l: l.startswith("## "))
    documented = set()
    for line in table or []:
        if line.startswith("|") and not line.startswith("|--"):
            first_cell = line.split("|")[1]
            for span in re.findall(r"`([^`]+)`", first_cell):
                token = span.split()[0]
                if token.startswith("-"):
                    documented.add(token)
    if not documented:
        problems.append(f"{usage_md}: no options table under '## Options'")
    for option in sorted(listed - documented):
        problems.append(f"{usage_md}: option '{option}' of --help is not in the options table")
    for option in sorted(documented - listed):
        problems.append(f"{usage_md}: option '{option}' is in the options table but not in --help")

    with open(man_page, encoding="utf-8") as f:
        man = f.read().split("\n")
    options = section(man, lambda l: l.startswith(".SH") and "OPTIONS" in l, lambda l: l.startswith(".SH"))
    if options is None:
        problems.append(f"{man_page}: no OPTIONS section")
    else:
        # roff: \- is a minus, \fB \fI \fR \fP change the font, \& is nothing.
        text = "\n".join(options)
        text = re.sub(r"\\f[BIRP]|\\f\(..|\\&", "", text).replace("\\-", "-")
        in_man = set(OPTION.findall(text))
        for option in sorted(listed - in_man):
            problems.append(f"{man_page}: option '{option}' of --help is not in OPTIONS")
    return problems


def code_lines(text):
    """The lines of a Markdown text inside fenced code blocks, with their
    numbers."""
    in_fence = None
    for number, line in enumerate(text.split("\n"), 1):
        fence = FENCE.match(line)
        if fence:
            if in_fence is None:
                in_fence = fence.group(1)
            elif fence.group(1) == in_fence:
                in_fence = None
        elif in_fence is not None:
            yield number, line


DPKG_ACTIONS = {"-i": "install", "--install": "install",
                "-r": "remove", "--remove": "remove", "-P": "remove", "--purge": "remove"}


def dpkg_commands(text):
    """The dpkg installs and removals in a text's code blocks, in order:
    (line number, "install" or "remove", package names; a .deb path names
    the package before its first '_')."""
    for number, line in code_lines(text):
        words = line.split("#")[0].split()
        for n, word in enumerate(words[:-1]):
            action = DPKG_ACTIONS.get(words[n + 1]) if word == "dpkg" else None
            if action is None:
                continue
            names = []
            for argument in words[n + 2:]:
                if argument in ("&&", "||", ";", "|"):
                    break
                if not argument.startswith("-"):
                    names.append(os.path.basename(argument).split("_")[0] if action == "install" else argument)
            yield number, action, names


def cpack_packages(config):
    """The packages that a CPackConfig.cmake makes, each with the set of
    them that it depends on."""
    with open(config, encoding="utf-8") as f:
        values = dict(re.findall(r'^set\((CPACK_[A-Z0-9_]+) "(.*)"\)$', f.read(), re.M))
    names = {}
    for component in values.get("CPACK_COMPONENTS_ALL", "").split(";"):
        key = f"CPACK_DEBIAN_{component.upper()}_PACKAGE"
        if component and key + "_NAME" in values:
            names[values[key + "_NAME"]] = {d.split()[0] for d in values.get(key + "_DEPENDS", "").split(",") if d.strip()}
    return {name: depends & set(names) for name, depends in names.items()}


def package_faults(where, text, packages, complete):
    """What is wrong with the dpkg commands of a text, run in order on a
    machine without the packages. `complete`: the text must install every
    package and remove all again."""
    faults = []
    installed, ever, removals = set(), set(), 0
    for number, action, names in dpkg_commands(text):
        for name in names:
            if name not in packages:
                faults.append(f"{where}:{number}: dpkg {action}s '{name}', no package of cpack ({', '.join(sorted(packages))})")
        if action == "install":
            installed |= set(names)
            ever |= set(names)
            continue
        removals += 1
        for name in names:
            for other in sorted(installed - set(names)):
                if name in packages.get(other, ()):
                    faults.append(f"{where}:{number}: dpkg removes {name} while {other}, which depends on it, stays")
        installed -= set(names)
    if complete:
        for name in sorted(set(packages) - ever):
            faults.append(f"{where}: no dpkg -i installs {name}")
    if installed and (complete or removals):
        faults.append(f"{where}: the dpkg commands leave {', '.join(sorted(installed))} installed")
    return faults


def check_package_lines(root, config):
    problems = []
    packages = cpack_packages(config)
    if "roughpi" not in packages or len(packages) < 3:
        return [f"{config}: found the packages {sorted(packages)}: the scan is broken"]
    # The check on lines with known faults (a package removed before one
    # that depends on it, an unknown one, one never installed, one left
    # installed), then on lines that are right: one purge, in any order.
    sample = {"roughpi": set(), "libroughpi1": set(), "libroughpi-dev": {"libroughpi1"},
              "python3-roughpi": {"libroughpi1"}}
    bad = "\n".join(["```sh", "sudo dpkg -i b/roughpi_1_amd64.deb b/libroughpi1_1_amd64.deb b/libroughpi-dev_1_amd64.deb",
                     "sudo dpkg --purge libroughpi1   # too soon", "sudo dpkg -r libroughpi-dev roughpi-doc", "```"])
    good = "\n".join(["```sh", "dpkg -i b/roughpi_1.deb b/libroughpi1_1.deb b/libroughpi-dev_1.deb b/python3-roughpi_1.deb",
                      "dpkg --purge roughpi libroughpi1 libroughpi-dev python3-roughpi", "```"])
    found = package_faults("bad", bad, sample, True)
    expected = ["bad:3: dpkg removes libroughpi1 while libroughpi-dev,", "bad:4: dpkg removes 'roughpi-doc',",
                "bad: no dpkg -i installs python3-roughpi", "bad: the dpkg commands leave roughpi installed"]
    if len(found) != len(expected) or not all(f.startswith(e) for f, e in zip(found, expected)):
        problems.append(f"package check: found {found} in the faulty sample, expected {expected}")
    problems += [f"package check, a right sample: {fault}" for fault in package_faults("good", good, sample, True)]
    for path in markdown_files(root):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        where = os.path.relpath(path, root)
        problems += package_faults(where, text, packages, where in ("README.md", os.path.join("docs", "library.md")))
    return problems


def cells(row):
    return [cell.strip() for cell in row.strip().strip("|").split("|")]


def code(cell):
    """The text of a cell that is one code span; None for '–'."""
    match = re.fullmatch(r"`([^`]+)`", cell)
    return match.group(1) if match else None


def check_errors(library_md, shared_library):
    import ctypes
    import roughpi
    library = ctypes.CDLL(shared_library)
    library.roughpi_last_error.restype = ctypes.c_char_p
    signatures = {"roughpi_pi": ([ctypes.c_int64], ctypes.c_int64),
                  "roughpi_tuple_count": ([ctypes.c_int64, ctypes.c_int], ctypes.c_int64),
                  "roughpi_set_threads": ([ctypes.c_int], ctypes.c_int),
                  "roughpi_request_stop": ([ctypes.c_void_p], ctypes.c_int)}
    for name, (arguments, result) in signatures.items():
        getattr(library, name).argtypes = arguments
        getattr(library, name).restype = result

    with open(library_md, encoding="utf-8") as f:
        lines = section(f.read().split("\n"), lambda l: l.strip() == "## Errors", lambda l: l.startswith("## ")) or []
    rows = [cells(line) for line in lines if line.startswith("|")]
    wanted = ("C call", "Python call", "message", "Python raises")
    if not rows or not all(name in rows[0] for name in wanted):
        return [f"{library_md}: no table with the columns {', '.join(wanted)} under '## Errors'"]
    column = {name: rows[0].index(name) for name in wanted}
    problems, checked = [], 0
    for row in rows[2:]:
        c_call, python_call, message, raises = (code(row[column[name]]) for name in wanted)
        where = f"{library_md}: '{message}'"
        if message is None:
            problems.append(f"{library_md}: a row without its message: {row}")
            continue
        if c_call is not None:
            call = re.fullmatch(r"(\w+)\((.*)\)", c_call)
            if call is None or call.group(1) not in signatures:
                problems.append(f"{where}: '{c_call}' is no call this check can make ({', '.join(signatures)})")
            else:
                arguments = [None if a.strip() == "NULL" else int(a) for a in call.group(2).split(",")]
                returned = getattr(library, call.group(1))(*arguments)
                got = library.roughpi_last_error().decode()
                if returned != -1 or got != message:
                    problems.append(f"{where}: {c_call} returned {returned} and left '{got}'")
                checked += 1
        if python_call is not None:
            try:
                eval(python_call, {"roughpi": roughpi})
                got = "no exception"
            except Exception as e:  # the exception is what is checked
                got = f"{type(e).__name__}: {e}"
            if got != f"{raises}: {message}":
                problems.append(f"{where}: {python_call} raised '{got}', not '{raises}: {message}'")
            checked += 1
    if checked < 8:
        problems.append(f"{library_md}: only {checked} calls checked in the errors table: the scan is broken")
    return problems


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "links":
        problems = check_links(sys.argv[2])
    elif len(sys.argv) == 5 and sys.argv[1] == "options":
        problems = check_options(*sys.argv[2:])
    elif len(sys.argv) == 4 and sys.argv[1] == "packages":
        problems = check_package_lines(*sys.argv[2:])
    elif len(sys.argv) == 4 and sys.argv[1] == "errors":
        problems = check_errors(*sys.argv[2:])
    else:
        sys.exit("usage: docs_test.py links ROOT | options ROUGHPI USAGE_MD MAN_PAGE | packages ROOT CPACK_CONFIG"
                 " | errors LIBRARY_MD SHARED_LIBRARY")
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
