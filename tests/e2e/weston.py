"""A headless Weston compositor for one test run: its own XDG_RUNTIME_DIR and socket, started and stopped by the
caller, and the environment a GTK program needs to open its windows there (GDK_BACKEND=wayland, no X display)."""
import os
import shutil
import subprocess
import tempfile

import harness


class Weston:
    def __init__(self, work_dir, width=1920, height=1080):
        self.work_dir = work_dir
        self.width, self.height = width, height
        self.proc = None
        self.runtime_dir = None
        self.socket = f"nubo-e2e-{os.getpid()}"
        self.log_path = os.path.join(work_dir, "weston.log")

    def start(self, timeout=15.0):
        if shutil.which("weston") is None:
            raise harness.HarnessError("weston is missing (Debian package weston)")
        # A socket path must fit in 108 bytes and the work folder can sit deep in a checkout, so the runtime
        # folder lives in the system's temporary folder.
        self.runtime_dir = tempfile.mkdtemp(prefix="nubo-weston-")
        os.chmod(self.runtime_dir, 0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime_dir)
        for name in ("WAYLAND_DISPLAY", "DISPLAY"):
            env.pop(name, None)
        # No user configuration, no idle blanking; the pixman renderer draws, so surfaces really get frames.
        command = ["weston", "--backend=headless-backend.so", f"--socket={self.socket}", "--no-config",
                   "--idle-time=0", f"--width={self.width}", f"--height={self.height}", "--use-pixman",
                   f"--log={self.log_path}"]
        self.proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     start_new_session=True)
        socket = os.path.join(self.runtime_dir, self.socket)
        if not harness.wait_for(lambda: self.proc.poll() is None and os.path.exists(socket), timeout, 0.1):
            self.stop()
            raise harness.HarnessError(f"weston did not open {socket}: {harness.head(self.log_path, 30)}")

    def env(self):
        """What a client of this compositor sets: the socket in the compositor's runtime folder, Wayland only."""
        return {"XDG_RUNTIME_DIR": self.runtime_dir, "WAYLAND_DISPLAY": self.socket, "GDK_BACKEND": "wayland"}

    def stop(self):
        harness.kill_group(self.proc)
        self.proc = None
        if self.runtime_dir is not None:
            shutil.rmtree(self.runtime_dir, ignore_errors=True)
            self.runtime_dir = None
