#!/usr/bin/env python3
"""The problem editor in a real terminal (tmux), and the editor refused without one.

  editor_terminal.py --tavon PATH

1. No terminal: tavon without arguments and standard input from /dev/null ends at once with the
   usage hint and the line that the editor needs a terminal, on the error stream, code 1.
2. One editor session on a tmux pane: a small problem is composed on the empty board (a king, the
   attacker's hand, the rules, the title); Ctrl+P and Ctrl+N step through the history; the problem
   is written to a file and read back after Esc emptied the board, and the screen shows it as
   before; "." on a one-problem file that cannot be written says so and runs no child; "."
   solves it in a child run whose solution appears with the key prompt, and a key returns to the
   editor; "?" opens the help menu, a section and its second page; "$" shifts the
   board and refuses a shift that would drop the king; the option dialog leaves fairy pieces to
   "@"; "@" defines a
   fairy piece whose key joins the legend, and Esc takes it away again; Esc resets the problem
   and a last Esc ends the editor with code 0.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

from e2e_common import read, run_cases, tmux_on, wait_for

SOCKET = f"tavon_editor_{os.getpid()}"
SESSION = "editor"


tmux = tmux_on(SOCKET)


def rows():
    """The visible screen, row 1 first, trailing blanks removed."""
    text = tmux("capture-pane", "-p", "-t", SESSION).stdout
    return [line.rstrip() for line in text.split("\n")]


def row(n):
    screen = rows()
    return screen[n - 1] if n - 1 < len(screen) else ""


def keys(*names):
    tmux("send-keys", "-t", SESSION, *names)


def text(literal):
    tmux("send-keys", "-t", SESSION, "-l", literal)


def escape():
    # A lone ESC is told from a key sequence by the pause after it.
    keys("Escape")
    time.sleep(0.3)


def no_terminal_case(tavon):
    failures = []
    with tempfile.TemporaryDirectory(prefix="tavon_noterm_") as run_dir:
        env = {"LC_ALL": "C.UTF-8", "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        try:
            done = subprocess.run([tavon], cwd=run_dir, env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=10)
        except subprocess.TimeoutExpired:
            return ["tavon </dev/null did not end"]
        stderr = done.stderr.decode("utf-8", errors="replace")
        if done.returncode != 1:
            failures.append(f"exit code {done.returncode}, expected 1")
        if "使い方: tavon" not in stderr:
            failures.append(f"no usage hint on the error stream: {stderr!r}")
        if "tavon: 問題エディタは端末で使います（標準入力が端末ではありません）...\n" not in stderr:
            failures.append(f"no line about the terminal: {stderr!r}")
    return failures


class Session:
    def __init__(self, failures):
        self.failures = failures

    def expect(self, what, predicate, limit=20):
        if not wait_for(predicate, limit, step=0.1):
            screen = "\n".join(rows())
            self.failures.append(f"{what}\n--- screen ---\n{screen}\n--------------")
            return False
        return True


EMPTY_RANK_1 = "| ・ ・ ・ ・ ・ ・ ・ ・ ・|一"
KING_RANK_1 = "| ・ ・ ・ ・ ・ ・ ・ ・~玉|一"
PROBLEM_LINE = "ボカスカ協力詰 +金銀, 11玉 +飛2角2金3銀3桂4香4歩18 #3"


def editor_case(tavon):
    failures = []
    if shutil.which("tmux") is None:
        print("SKIP editor: tmux is not installed", flush=True)
        return failures
    help_file = os.path.join(os.path.dirname(tavon), "tavon_help.txt")
    if not os.path.exists(help_file):
        return [f"no help file beside the program: {help_file}"]
    with tempfile.TemporaryDirectory(prefix="tavon_editor_") as run_dir:
        rc_path = os.path.join(run_dir, "rc")
        command = f"cd {run_dir} && LC_ALL=C.UTF-8 {tavon}; echo $? > {rc_path}; sleep 60"
        tmux("new-session", "-d", "-s", SESSION, "-x", "120", "-y", "50", command)
        s = Session(failures)
        try:
            if not s.expect("the editor did not start",
                            lambda: row(1).startswith("■tavon ") and "問題編集 [1/-]" in row(1)):
                return failures
            s.expect("the empty board", lambda: row(8).startswith(EMPTY_RANK_1) and row(3) == "（タイトルなし）")

            # Compose: the defender's king on 11, gold and silver in the attacker's hand.
            text("11Q")
            s.expect("11Q: no defender's king on 11", lambda: row(8).startswith(KING_RANK_1))
            text("0df")
            s.expect("0df: the attacker's hand", lambda: row(18) == "持駒：金銀")
            s.expect("0df: the defender's hand", lambda: row(5) == "持駒：飛2角2金3銀3桂4香4歩18")
            text("#")
            s.expect("#: no rule dialog", lambda: row(1).startswith(">> ") and "【ルール・条件・手数設定】" in row(6))
            keys(*(["BSpace"] * 12))
            text("H#3!BSK")
            keys("Enter")
            s.expect("#: the rule line", lambda: row(4) == "ボカスカ協力詰 3手")
            text('"')
            s.expect('": no title dialog', lambda: row(1).startswith(">>"))
            text("見本")
            keys("Enter")
            s.expect('": the title', lambda: row(3) == "見本")

            # Undo and redo over the history.
            keys("C-p")
            s.expect("Ctrl+P: the state before the title",
                     lambda: row(3) == "（タイトルなし）" and row(4) == "ボカスカ協力詰 3手" and "-]" not in row(1))
            keys("C-n")
            s.expect("Ctrl+N: the title is back", lambda: row(3) == "見本")
            composed = rows()[2:18]

            # Write, empty the problem, read it back.
            text(">")
            s.expect(">: no file prompt", lambda: row(1).startswith("書込みファイル>>"))
            text("one.txt")
            keys("Enter")
            s.expect(">: the file was not written", lambda: PROBLEM_LINE in read(os.path.join(run_dir, "one.txt"), "cp932"))
            written = read(os.path.join(run_dir, "one.txt"), "cp932").split("\n")
            if not (written[0].startswith(";tavon ") and written[1:] == ["『見本』", PROBLEM_LINE, "", ""]):
                failures.append(f"the written file: {written!r}")
            escape()
            s.expect("Esc: the problem was not reset", lambda: row(3) == "（タイトルなし）" and row(8).startswith(EMPTY_RANK_1))
            text("<")
            s.expect("<: no last-file line", lambda: row(2) == "（前回：one.txt [ENTERで次問題を読込み]）"
                     and row(1).startswith("読込みファイル>>"))
            keys("Enter")
            s.expect("<: the problem read back differs", lambda: rows()[2:18] == composed)
            text("<")
            s.expect("<: no prompt for the next problem", lambda: row(1).startswith("読込みファイル>>"))
            keys("Enter")
            s.expect("<: no end of the file", lambda: "*** 読込みファイル one.txt 末尾到達..." in row(2))
            text("x")
            s.expect("after the end of the file", lambda: row(1).startswith("■tavon "))

            # A problem that does not reach the file is said so, not taken as written.
            text(">")
            s.expect(">: no file prompt for the full device", lambda: row(1).startswith("書込みファイル>>"))
            text("/dev/full")
            keys("Enter")
            s.expect(">/dev/full: no write error", lambda: "*** 書込みファイル /dev/full 書込みエラー..." in row(2))
            text("x")
            s.expect(">/dev/full: no return to the editor", lambda: row(1).startswith("■tavon "))

            # A one-problem file that does not take the problem is said so, and nothing is solved.
            child_input = os.path.join(run_dir, "tavon_in.txt")
            os.symlink("/dev/full", child_input)
            text(".")
            s.expect(".: no write error for the child's file", lambda: "*** tavon入力ファイル tavon_in.txt 書込みエラー..."
                     in "\n".join(rows()) and "何かキーを押してください..." in "\n".join(rows()))
            if any("まで" in line for line in rows()) or read(os.path.join(run_dir, "QZ999.qzo"), "cp932"):
                failures.append("a child was run on a problem that did not reach its file")
            text("x")
            s.expect(".: no return to the editor after the write error", lambda: row(1).startswith("■tavon "))
            os.remove(child_input)

            # Solve in a child run, then back to the editor.
            text(".")
            s.expect(".: no solution from the child", lambda: any(
                line.startswith("22銀打 12玉<11 13金打 まで 3手") for line in rows()), 60)
            s.expect(".: no key prompt", lambda: "何かキーを押してください..." in "\n".join(rows()), 60)
            output = read(os.path.join(run_dir, "QZ999.qzo"), "cp932")
            if "22銀打 12玉<11 13金打 まで 3手" not in output or not output.endswith("以上\n\n"):
                failures.append(f"the output file QZ999.qzo: {output[-300:]!r}")
            if PROBLEM_LINE not in read(os.path.join(run_dir, "tavon_in.txt"), "cp932"):
                failures.append("tavon_in.txt does not hold the problem")
            text("x")
            s.expect(".: no return to the editor", lambda: row(1).startswith("■tavon ") and row(3) == "見本")

            # The help viewer: the menu, a section and its last page; a section named by the count.
            text("?")
            s.expect("?: no menu", lambda: row(1) == "【ヘルプ選択項目】（番号を入力／ESC/Qで終了）" and row(7) == "　6. 問題編集キー操作情報")
            text("6")
            s.expect("?6: no first page", lambda: row(1) == "カーソルのある位置（盤の升、持駒の行）でキーが働きます。"
                     and row(24) == "---" and row(25).startswith("SPACE/PGDN/Fで1頁進む"))
            text(" ")
            s.expect("?6 SPACE: no last page", lambda: row(25) != "" and rows()[24].startswith("B/PGUPで1頁戻る"))
            text("q")
            s.expect("?6 q: no return to the menu", lambda: row(1).startswith("【ヘルプ選択項目】"))
            escape()
            s.expect("? Esc: no return to the editor", lambda: row(1).startswith("■tavon "))
            text("7?")
            s.expect("7?: section 7 directly", lambda: row(1) == "この項目は利用者が自由に書くためのものです。"
                     and row(3) == "何かキーを押せば終了...")
            text("x")
            s.expect("7? x: no return to the editor", lambda: row(1).startswith("■tavon "))

            # The shift of the board, refused when a piece would fall off; an option dialog answer
            # that defines a fairy piece belongs to "@".
            text("$")
            s.expect("$: no shift prompt", lambda: row(1).startswith(">> $"))
            text("D")
            keys("Enter")
            s.expect("$D: the king did not move down", lambda: row(8).startswith(EMPTY_RANK_1)
                     and row(9).startswith("| ・ ・ ・ ・ ・ ・ ・ ・~玉|二"))
            text("$")
            s.expect("$: no shift prompt", lambda: row(1).startswith(">> $"))
            text("U2")
            keys("Enter")
            s.expect("$U2: no refusal", lambda: row(1) == "*** 盤からこぼれる駒があります...")
            text("x")
            s.expect("$U2: the board moved", lambda: row(9).startswith("| ・ ・ ・ ・ ・ ・ ・ ・~玉|二"))
            text("$")
            s.expect("$: no shift prompt", lambda: row(1).startswith(">> $"))
            text("U")
            keys("Enter")
            s.expect("$U: the king did not move back", lambda: row(8).startswith(KING_RANK_1))
            text("/")
            s.expect("/: no option dialog", lambda: row(1) == ">> /" and "【設定済オプション】" in row(6))
            text("EF1=KN")
            keys("Enter")
            s.expect("/EF1=KN: no refusal", lambda: row(1) == "*** フェアリー駒指定は @ 押下で行ってください...")
            text("x")
            s.expect("/EF1=KN: a fairy piece was defined", lambda: row(1).startswith("■tavon ") and "W:" not in row(7))

            # A fairy piece: its key in the legend, its line under the board; Esc clears it.
            text("@")
            s.expect("@: no proposal", lambda: row(1) == ">> /EF*=" and "【フェアリー駒設定】" in row(6))
            text("KN")
            keys("Enter")
            s.expect("@: no key for the knight", lambda: "Q:王 W:騎" in row(7) and row(20).startswith("F1: 騎: "))
            escape()
            s.expect("Esc: the fairy piece stayed", lambda: "W:騎" not in row(7) and row(3) == "見本")

            # Esc resets the problem, and on the empty problem ends the editor.
            escape()
            s.expect("Esc: the problem was not reset", lambda: row(3) == "（タイトルなし）" and row(8).startswith(EMPTY_RANK_1))
            escape()
            s.expect("Esc: the editor did not end", lambda: read(rc_path, "utf-8").strip() != "")
            if read(rc_path, "utf-8").strip() != "0":
                failures.append(f"exit code {read(rc_path, 'utf-8').strip()!r}, expected 0")
        finally:
            tmux("kill-server", check_call=False)
    return failures


if __name__ == "__main__":
    sys.exit(run_cases(__doc__, [("no terminal", no_terminal_case), ("editor", editor_case)]))
