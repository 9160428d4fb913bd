# An X server (Xvfb) of a test's own, for the Python tests of the programs: the keys a test presses reach
# nothing else, and a window grab shows only its own windows. Its display number is drawn from a wide range,
# so that a number another test's server has just left is not taken again at once.
import os
import random
import subprocess


class Display:
    def __init__(self, screen):
        """screen as Xvfb takes it ("1280x1024x24")."""
        for _ in range(5):
            number = random.randrange(1000, 31000)
            server = subprocess.Popen(["Xvfb", f":{number}", "-displayfd", "1", "-screen", "0", screen,
                                       "-nolisten", "tcp"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                      text=True)
            if server.stdout.readline().strip():
                self.server, self.name = server, f":{number}"
                return
            server.kill()
            server.wait(10)
        raise RuntimeError("Xvfb did not start")

    def env(self):
        """The environment of a program that is to show its windows on this display alone."""
        env = dict(os.environ, DISPLAY=self.name)
        env.pop("QT_QPA_PLATFORM", None)
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def xdo(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env(), capture_output=True, text=True, timeout=30)

    def place(self, window):
        """The window's place and size on the display (x, y, width, height), as the X server has it."""
        out = self.xdo("getwindowgeometry", "--shell", window).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return tuple(int(values.get(k, -1)) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def close(self):
        self.server.terminate()
        self.server.wait(10)
