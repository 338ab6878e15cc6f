#!/usr/bin/env python3
"""The program's Linux conventions, end to end.

  --help, -h and --version; no arguments and no terminal; "--" ending the options; paths that
  begin with "/"; open failures with the system's reason (input, output, resume); /R that does
  not open; non-numbers as option argument errors, the clamps and the negative /L kept; a refused
  problem leaving no output file of its own; --file-charset; control bytes of a refused binary
  file; make install into a staging directory (DESTDIR) and the installed program finding its
  environment file and help file.

  conventions.py --tavon PATH --build BUILD_DIR --examples EXAMPLES_DIR
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

ENV = dict(os.environ, LC_ALL="C.UTF-8")
ENOENT = "（No such file or directory）"
FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print(f"FAIL {what}")


def run(tavon, args, cwd, stdin=subprocess.DEVNULL):
    proc = subprocess.run([tavon] + args, cwd=cwd, env=ENV, stdin=stdin, capture_output=True, timeout=120)
    return proc.returncode, proc.stdout, proc.stderr


def text(data):
    return data.decode("utf-8", errors="replace")


def information_options(tavon, work):
    for flag in ("--help", "-h"):
        code, out, err = run(tavon, ["/L3", flag, "nothere.txt"], work)
        usage = text(out)
        check(code == 0 and err == b"", f"{flag}: code {code}, error stream {err!r}")
        check(usage.startswith("使い方: tavon"), f"{flag}: usage on standard output")
        for option in ("--jobs=", "--part=", "--merge", "--autosave=", "--file-charset=", "--help", "--version",
                       "/R<", "/L<"):
            check(option in usage, f"{flag}: usage names {option}")
    code, out, err = run(tavon, ["--version"], work)
    check(code == 0 and text(out) == "tavon 1.03.003+linux\n" and err == b"", f"--version: {code} {out!r}")
    # After "--" an argument like --help is a file name.
    code, out, err = run(tavon, ["--", "--help"], work)
    check(code == 1 and "入力ファイル --help オープンエラー...\n" + ENOENT in text(err), "-- then --help")
    # No arguments and no terminal: the hint and the line about the editor, code 1.
    code, out, err = run(tavon, [], work)
    check(code == 1 and "使い方: tavon" in text(err) and "問題エディタは端末で使います" in text(err),
          f"no arguments without a terminal: {code}")


def paths_and_reasons(tavon, work, sample):
    cases = [
        (["/L0", "/tmp/no-such-tavon-problem.txt"],
         "入力ファイル /tmp/no-such-tavon-problem.txt オープンエラー...\n" + ENOENT + "\n\n"),
        (["/L0", "--", "/L5"], "入力ファイル /L5 オープンエラー...\n" + ENOENT + "\n\n"),
        (["/L0", "/O/no-such-dir/x.qzo", sample], "出力ファイル /no-such-dir/x.qzo オープンエラー...\n" + ENOENT + "\n\n"),
        (["/Rno-such.qzs"], "待避ファイル no-such.qzs オープンエラー...\n" + ENOENT + "\n\n"),
        # A resume that cannot be had is no plain solve of the problem named beside it.
        (["/Rno-such.qzs", sample], "待避ファイル no-such.qzs オープンエラー...\n" + ENOENT + "\n\n"),
        (["/L0", work], f"入力ファイル {work} オープンエラー...\n（Is a directory）\n\n"),
        # A file far larger than any problem file (one that never ends, like /dev/zero, above
        # all) is refused, not read until the memory runs out.
        (["/L0", "huge.txt"], "入力ファイル huge.txt オープンエラー...\n（File too large）\n\n"),
    ]
    with open(os.path.join(work, "huge.txt"), "wb") as f:
        f.truncate(100 << 20)  # sparse: no disk taken
    for args, message in cases:
        code, out, err = run(tavon, args, work)
        check(code == 1 and text(err) == message, f"{args}: code {code}, error stream {text(err)!r}")
        check("まで" not in text(out) and "解析時間" not in text(out), f"{args}: nothing searched")
    # As a save file: its text part is cut and refused as a problem.
    code, out, err = run(tavon, ["/Rhuge.txt"], work)
    check(code == 1 and text(err).startswith("？？？") and "まで" not in text(out),
          f"/Rhuge.txt: code {code}, error stream {text(err)[:200]!r}")
    # An existing absolute path is the problem file.
    code, out, err = run(tavon, ["/L0", sample], work)
    check(code == 0 and "見本" in text(out), f"absolute path of an existing file: {code}")


def numbers(tavon, work, sample):
    errors = [
        (["/Labc"], "/LABC"), (["/L5,x"], "/L5,X"), (["/T x"], "/T X"), (["/MHE=x"], "/MHE=X"),
        (["/MYE=12KB"], "/MYE=12KB"), (["/EMHEH=many"], "/EMHEH=MANY"), (["/ESM="], "/ESM="),
        (["--file-charset=latin1"], "--file-charset=latin1"),
    ]
    for args, shown in errors:
        code, out, err = run(tavon, args + [sample], work)
        check(code == 1 and text(err) == f"オプション引数エラー... {shown}\n\n", f"{args}: {code} {text(err)!r}")
        check("解析時間" not in text(out), f"{args}: nothing searched")
    # In a problem file the same error refuses the problem.
    with open(os.path.join(work, "bad_limit.txt"), "w", encoding="utf-8") as f:
        f.write("/Lx\n「見本」H#3!BSK +GI KI , 11OU .\n")
    code, out, err = run(tavon, ["bad_limit.txt"], work)
    check(code == 1 and "オプション引数エラー... /LX" in text(err), f"/Lx in a problem: {code}")
    # The values that are numbers keep their meaning: the clamp of /MHE, a negative /L.
    code, out, err = run(tavon, ["/MHE=5", "/BM", sample], work)
    check(code == 0 and "攻逃局面：1,000,000" in text(out), "/MHE=5 is clamped to 1,000,000 entries")
    code, out, err = run(tavon, ["/L-1", "/BM", sample], work)
    check(code == 0 and "不詰" in text(out) and text(out).rstrip().count("駒余打切") == 1,
          "/L-1 ends the help search at once with 駒余打切")


def refused_output(tavon, work):
    with open(os.path.join(work, "refused.txt"), "w", encoding="utf-8") as f:
        f.write("H#3!BSK 11ZZ .\n")
    code, _, _ = run(tavon, ["/Onew.qzo", "refused.txt"], work)
    check(code == 1 and not os.path.exists(os.path.join(work, "new.qzo")), "a refused problem leaves no new output file")
    code, _, _ = run(tavon, ["/Onew2.qzo", "/Q", "refused.txt"], work)
    check(code == 1 and not os.path.exists(os.path.join(work, "new2.qzo")), "an option error leaves no new output file")
    kept = os.path.join(work, "kept.qzo")
    with open(kept, "wb") as f:
        f.write(b"")
    code, _, _ = run(tavon, ["/Okept.qzo", "refused.txt"], work)
    check(code == 1 and os.path.exists(kept), "an output file that was there before is kept")


def file_charset(tavon, work, sample):
    cp932_end, utf8_end = "以上\n\n".encode("cp932"), "以上\n\n".encode("utf-8")
    runs = [
        ("plain.qzo", None, [], cp932_end),
        ("utf8.qzo", None, ["--file-charset=utf-8"], utf8_end),
        ("cp932.qzo", None, ["--file-charset=cp932"], cp932_end),
        # An existing file keeps its charset, whichever the option asks for.
        ("old_cp932.qzo", "前の記録\n".encode("cp932"), ["--file-charset=utf-8"], cp932_end),
        ("old_utf8.qzo", "前の記録\n".encode("utf-8"), ["--file-charset=utf-8"], utf8_end),
    ]
    for name, before, args, end in runs:
        path = os.path.join(work, name)
        if before is not None:
            with open(path, "wb") as f:
                f.write(before)
        code, _, _ = run(tavon, args + ["/BM", "/O" + name, sample], work)
        with open(path, "rb") as f:
            data = f.read()
        check(code == 0 and data.endswith(end) and data.startswith(before or b""), f"{name}: charset of the output file")
        if end == utf8_end:
            check("22銀打 12玉<11 13金打 まで 3手" in data.decode("utf-8"), f"{name}: UTF-8 solution text")
        else:
            check("22銀打 12玉<11 13金打 まで 3手" in data.decode("cp932"), f"{name}: CP932 solution text")


def batch_file_charset(tavon, work, batch):
    # Many children at once write files of their own that the batch appends: the named file's
    # charset still decides, as it does one at a time.
    for jobs in ("--jobs=1", "--jobs=3"):
        for name, before, end in (("batch_new.qzo", None, "以上\n\n".encode("utf-8")),
                                  ("batch_old.qzo", "前の記録\n".encode("cp932"), "以上\n\n".encode("cp932"))):
            path = os.path.join(work, name)
            if os.path.exists(path):
                os.remove(path)
            if before is not None:
                with open(path, "wb") as f:
                    f.write(before)
            code, _, _ = run(tavon, [batch, "/EBATCH", "/O" + name, jobs, "--file-charset=utf-8"], work)
            with open(path, "rb") as f:
                data = f.read()
            check(code == 0 and data.count(end) == 4 and data.startswith(before or b""), f"batch {jobs} {name}")


def control_bytes(tavon, work):
    with open(os.path.join(work, "binary.txt"), "wb") as f:
        f.write(b"H#3!BSK \x1b[2J\x1b]0;title\x07\x00\x01 .\n")
    code, out, err = run(tavon, ["binary.txt"], work)
    check(code == 1, f"binary file refused: {code}")
    raw = [b for b in err if (b < 0x20 and b not in (0x0A, 0x09)) or b == 0x7F]
    check(raw == [], f"no raw control bytes on the error stream: {raw}")
    check("\\x1B[2J" in text(err), "control bytes shown as \\xNN")


def install(tavon, build, work):
    stage = os.path.join(work, "stage")
    proc = subprocess.run(["cmake", "--install", build, "--prefix", "/usr/local"], env=dict(ENV, DESTDIR=stage),
                          capture_output=True, timeout=120)
    check(proc.returncode == 0, f"install: {text(proc.stderr)}")
    prefix = os.path.join(stage, "usr", "local")
    for name in ("bin/tavon", "bin/tavon-moves", "share/man/man1/tavon.1", "share/man/man1/tavon-moves.1",
                 "share/tavon/tavon_help.txt", "share/tavon/tavon_env.example.txt"):
        check(os.path.isfile(os.path.join(prefix, name)), f"installed {name}")
    # The example is not read by every run: nothing is installed under the looked-up name.
    check(not os.path.exists(os.path.join(prefix, "share", "tavon", "tavon_env.txt")), "no tavon_env.txt installed")
    installed = os.path.join(prefix, "bin", "tavon")
    elsewhere = os.path.join(work, "elsewhere")
    os.makedirs(elsewhere)
    with open(os.path.join(elsewhere, "eagle.txt"), "w", encoding="utf-8") as f:
        f.write("/EF1=XA\nH#1!BSK 23FU +XA , 11OU 21KE +0 .\n")
    code, out, err = run(installed, ["/L0", "eagle.txt"], elsewhere)
    check(code == 1 and "移動ベクトル不明" in text(err), "without an environment file the piece XA is unknown")
    shutil.copy(os.path.join(prefix, "share", "tavon", "tavon_env.example.txt"),
                os.path.join(prefix, "share", "tavon", "tavon_env.txt"))
    code, out, err = run(installed, ["/L0", "eagle.txt"], elsewhere)
    check(code == 0 and "Eagle (Bishop + Wazir)" in text(out), f"the installed tavon reads PREFIX/share/tavon/tavon_env.txt: {text(err)}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tavon", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--examples", required=True)
    options = parser.parse_args()
    tavon = os.path.abspath(options.tavon)
    sample = os.path.abspath(os.path.join(options.examples, "sample.txt"))
    with tempfile.TemporaryDirectory() as work:
        information_options(tavon, work)
        paths_and_reasons(tavon, work, sample)
        numbers(tavon, work, sample)
        refused_output(tavon, work)
        file_charset(tavon, work, sample)
        batch_file_charset(tavon, work, os.path.abspath(os.path.join(options.examples, "batch.txt")))
        control_bytes(tavon, work)
        install(tavon, os.path.abspath(options.build), work)
    print(f"conventions: {'all passed' if not FAILURES else str(len(FAILURES)) + ' failed'}")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
