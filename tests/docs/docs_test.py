#!/usr/bin/env python3
"""Checks the documentation against the repository and the program.

  docs_test.py links ROOT
      Every relative link and image in ROOT/*.md and ROOT/docs/*.md resolves:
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

Exits 1 with one line per fault. Cost: reads the files once; runs the
program once."""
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
    files = [os.path.join(root, n) for n in sorted(os.listdir(root)) if n.endswith(".md")]
    docs = os.path.join(root, "docs")
    if os.path.isdir(docs):
        files += [os.path.join(docs, n) for n in sorted(os.listdir(docs)) if n.endswith(".md")]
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
                "../../outside.md", "sub/none.png", "sub/#x"}
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "sub"))
        with open(os.path.join(root, "README.md"), "w", encoding="utf-8") as f:
            f.write(page + "\n")
        with open(os.path.join(root, "other.md"), "w", encoding="utf-8") as f:
            f.write("# Other\n\n## Second section\n")
        open(os.path.join(root, "sub", "plot.png"), "wb").close()
        faults, checked = link_faults(root)
    reported = {re.search(r"'([^']*)'", fault).group(1) for fault in faults}
    problems = []
    if reported != expected or len(faults) != len(expected):
        problems.append(f"link checker: reported {sorted(reported)}, expected {sorted(expected)}")
    if checked != 13:
        problems.append(f"link checker: checked {checked} links of the sample, expected 13")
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


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "links":
        problems = check_links(sys.argv[2])
    elif len(sys.argv) == 5 and sys.argv[1] == "options":
        problems = check_options(*sys.argv[2:])
    else:
        sys.exit("usage: docs_test.py links ROOT | options ROUGHPI USAGE_MD MAN_PAGE")
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
