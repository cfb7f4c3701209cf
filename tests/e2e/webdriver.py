"""A small W3C WebDriver client over HTTP (standard library only), with a time limit on every request."""
import http.client
import json
import socket


class WebDriverError(Exception):
    """The driver answered with a WebDriver error (its `error` code and message)."""

    def __init__(self, code, message):
        super().__init__(f"{code}: {message}")
        self.code = code


class DriverTimeout(Exception):
    """The driver did not answer in time: the app is probably gone or stuck (the driver does not notice)."""


class Client:
    def __init__(self, port, host="127.0.0.1"):
        self.host = host
        self.port = port

    def request(self, method, path, body=None, timeout=30.0):
        conn = http.client.HTTPConnection(self.host, self.port, timeout=timeout)
        try:
            data = None if body is None else json.dumps(body).encode()
            headers = {"Content-Type": "application/json; charset=utf-8"} if data is not None else {}
            conn.request(method, path, body=data, headers=headers)
            response = conn.getresponse()
            raw = response.read()
        except (socket.timeout, TimeoutError) as error:
            raise DriverTimeout(f"{method} {path}: no answer within {timeout:g} s") from error
        finally:
            conn.close()
        try:
            answer = json.loads(raw or b"{}")
        except ValueError as error:
            raise WebDriverError("invalid answer", raw[:200]) from error
        value = answer.get("value") if isinstance(answer, dict) else None
        if response.status >= 400 or (isinstance(value, dict) and "error" in value and response.status != 200):
            value = value or {}
            raise WebDriverError(value.get("error", str(response.status)), value.get("message", ""))
        return value

    def ready(self):
        try:
            value = self.request("GET", "/status", timeout=2.0)
            return bool(value and value.get("ready", True))
        except (OSError, DriverTimeout, WebDriverError):
            return False

    def new_session(self, capabilities, timeout=40.0):
        value = self.request("POST", "/session", {"capabilities": capabilities}, timeout=timeout)
        return Session(self, value["sessionId"])


ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"


class Session:
    def __init__(self, client, session_id):
        self.client = client
        self.id = session_id
        self.closed = False

    def _call(self, method, path, body=None, timeout=30.0):
        return self.client.request(method, f"/session/{self.id}{path}", body, timeout)

    def set_script_timeout(self, seconds):
        self._call("POST", "/timeouts", {"script": int(seconds * 1000), "pageLoad": 20000})

    def navigate(self, url, timeout=30.0):
        self._call("POST", "/url", {"url": url}, timeout)

    def url(self):
        return self._call("GET", "/url")

    def title(self):
        return self._call("GET", "/title")

    def window_handles(self):
        return self._call("GET", "/window/handles")

    def execute(self, script, *args, timeout=30.0):
        return self._call("POST", "/execute/sync", {"script": script, "args": list(args)}, timeout)

    def execute_async(self, script, *args, timeout=30.0):
        """Runs `script`; it must call its last argument with the result (a returned promise is not awaited)."""
        return self._call("POST", "/execute/async", {"script": script, "args": list(args)}, timeout)

    def find(self, css):
        value = self._call("POST", "/element", {"using": "css selector", "value": css})
        if not isinstance(value, dict) or ELEMENT_KEY not in value:
            raise WebDriverError("no such element", f"{css}: {value!r}")
        return value[ELEMENT_KEY]

    def send_keys(self, element, text):
        self._call("POST", f"/element/{element}/value", {"text": text})

    def click(self, element):
        self._call("POST", f"/element/{element}/click", {})

    def perform_actions(self, sources):
        """W3C input actions: `sources` is the list of input sources, each with its ticks of actions."""
        self._call("POST", "/actions", {"actions": sources})

    def release_actions(self):
        self._call("DELETE", "/actions")

    def delete(self, timeout=15.0):
        if self.closed:
            return
        self.closed = True
        self.client.request("DELETE", f"/session/{self.id}", timeout=timeout)
