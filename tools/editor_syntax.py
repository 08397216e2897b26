#!/usr/bin/env python3
"""Writes the lists of operations and directives into the editors' syntax
files from the assembler's own table of words:

    tools/editor_syntax.py build/vornu_editor_words

editors/vim/syntax/vornu.vim gets them between its BEGIN WORDS and END WORDS
lines; editors/vscode/syntaxes/vornu.tmLanguage.json as the match of its
"operation" and "directive" rules. A test fails when the files and the
table part company.
"""
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
VIM = os.path.join(HERE, "..", "editors", "vim", "syntax", "vornu.vim")
TEXTMATE = os.path.join(HERE, "..", "editors", "vscode", "syntaxes", "vornu.tmLanguage.json")


def words(lister):
    out = subprocess.run([lister], capture_output=True, text=True, check=True).stdout
    kinds = {"operation": [], "directive": []}
    for line in out.splitlines():
        kind, word = line.split()
        kinds[kind].append(word)
    return kinds


def vim_lines(kind, group, words):
    lines, line = [], "syn keyword " + group
    for w in words:
        if len(line) + 1 + len(w) > 100:
            lines.append(line)
            line = "syn keyword " + group
        line += " " + w
    return lines + [line]


def textmate_match(words):
    # Longest first, so that "dc.bw" is not taken for "dc.b"; whole words only.
    alternatives = "|".join(re.escape(w) for w in sorted(words, key=lambda w: (-len(w), w)))
    return "(?i)(?<![\\w.@])(?:" + alternatives + ")(?![\\w.@])"


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: editor_syntax.py PATH/TO/vornu_editor_words")
    kinds = words(sys.argv[1])
    text = open(VIM).read()
    begin, end = "\" BEGIN WORDS (tools/editor_syntax.py)\n", "\" END WORDS\n"
    head, rest = text.split(begin)
    _, tail = rest.split(end)
    body = vim_lines("operation", "vornuOperation", kinds["operation"]) + \
        vim_lines("directive", "vornuDirective", kinds["directive"])
    open(VIM, "w").write(head + begin + "\n".join(body) + "\n" + end + tail)

    grammar = json.load(open(TEXTMATE))
    grammar["repository"]["operation"]["match"] = textmate_match(kinds["operation"])
    grammar["repository"]["directive"]["match"] = textmate_match(kinds["directive"])
    with open(TEXTMATE, "w") as f:
        json.dump(grammar, f, indent=2)
        f.write("\n")


if __name__ == "__main__":
    main()
