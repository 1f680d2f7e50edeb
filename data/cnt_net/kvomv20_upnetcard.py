#!/usr/bin/python3
"""Network configuration script of the mould monitor.

Applies the netplan card lists to the network cards and rewrites the lists with what it finds:
  /etc/netplan/netplan_prejson.txt   wired cards   {"netcard_info": [card, ...]}
  /etc/netplan/wifi_prejson.txt      wifi cards
A card object holds "name", "address", "netmask", "gateway", "dns", "isdhcp", "iswifi",
"ispriority" (and for wifi cards "use", "hotname", "passwd"), which the operator sets, and
"mac", "status", "describe" and "describe_netplan", which this script fills.

The cards are the live interfaces of /proc/net/dev ("lo" left out); a card listed in
/proc/net/wireless is a wifi card. Without a wired list the script only describes the live
cards (it changes nothing). Otherwise, for each listed live card:
  static  the address and net mask are set, the default route goes through the gateway (an
          empty gateway or DNS means none; the zero address, however it is spelt, is refused
          alike and the status says so),
  DHCP    dhclient asks for a lease (bounded wait) and keeps it renewed,
  wifi    wpa_supplicant joins the network named "hotname", then static or DHCP as above.
The priority card's default route has metric 100, the others' 200 and more. /etc/resolv.conf
names the DNS servers the cards name now, the priority card's first; the lines the script
replaced (servers no card named) stay in it as comments and come back as they were once no card
names a server. An entry that does not name a live interface, or holds an address that is not
IPv4 as the card editor writes it (four decimal octets without leading zeros), is not applied:
its "status" says why.

Runs at start-up in the background and from the network settings dialog in the foreground;
a lock makes the runs take turns. Every system path goes through MM_SYSROOT when it is set (the
test system root). Python 3 standard library only.
"""

import fcntl
import hashlib
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import time

WIRED_LIST = "/etc/netplan/netplan_prejson.txt"
WIFI_LIST = "/etc/netplan/wifi_prejson.txt"
RESOLV_CONF = "/etc/resolv.conf"
LOCK_FILE = "/run/lock/kvomv20_upnetcard.lock"
STATE_DIR = "/run/kvomv20_upnetcard"
LEASE_DIR = "/var/lib/dhcp"

PRIORITY_METRIC = 100
OTHER_METRIC = 200
DHCP_WAIT_S = 20
COMMAND_WAIT_S = 10
MAX_NAMESERVERS = 3


def sys_path(path):
    """An absolute system path, under MM_SYSROOT when that is set."""
    root = os.environ.get("MM_SYSROOT", "")
    if not root or not path.startswith("/"):
        return path
    return root.rstrip("/") + path


# ---------------------------------------------------------------- commands and files

def run(args, timeout=COMMAND_WAIT_S):
    """Runs a program with its arguments; (exit code, output, error text). Never raises."""
    try:
        p = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=timeout)
        return p.returncode, p.stdout, p.stderr.strip()
    except subprocess.TimeoutExpired:
        return -1, "", "%s did not finish within %d s" % (args[0], timeout)
    except OSError as e:
        return -1, "", "%s: %s" % (args[0], e.strerror)


def ip(*args):
    return run(["ip"] + list(args))


def ip_json(*args):
    code, out, _ = run(["ip", "-j"] + list(args))
    if code != 0:
        return []
    try:
        data = json.loads(out or "[]")
    except ValueError:
        return []
    return data if isinstance(data, list) else []


def read_text(path):
    try:
        with open(sys_path(path), encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return None


def write_whole(path, text, mode=0o644):
    """Replaces a file by a temporary file renamed over it: old or new, never torn."""
    target = os.path.realpath(sys_path(path))
    os.makedirs(os.path.dirname(target), exist_ok=True)
    tmp = "%s.tmp%d" % (target, os.getpid())
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.chmod(tmp, mode)
    os.replace(tmp, target)


class DamagedList(Exception):
    """A list file that is there but is no card list."""


def read_list(path):
    """The card objects of a list file; None when it is missing. A file that is there but holds
    no card list (no JSON, another shape, an entry that is no object) raises DamagedList: it holds
    the operator's entries all the same, and is neither applied nor written over."""
    text = read_text(path)
    if text is None:
        return None
    try:
        data = json.loads(text)
    except ValueError as e:
        raise DamagedList("%s is no JSON (%s)" % (path, e))
    if not isinstance(data, dict) or not isinstance(data.get("netcard_info"), list):
        raise DamagedList('%s holds no "netcard_info" list' % path)
    for c in data["netcard_info"]:
        if not isinstance(c, dict):
            raise DamagedList("%s holds an entry that is no card: %s" % (path, json.dumps(c)))
    return data["netcard_info"]


def write_list(path, cards):
    cards = sorted(cards, key=lambda c: str(c.get("name", "")))
    write_whole(path, json.dumps({"netcard_info": cards}, indent=4, sort_keys=True, ensure_ascii=False) + "\n")


# ---------------------------------------------------------------- what the machine has

def interface_names(path):
    """Interface names of a /proc/net table (two head lines, then "name: counters")."""
    text = read_text(path) or ""
    names = []
    for line in text.splitlines()[2:]:
        if ":" in line:
            name = line.split(":", 1)[0].strip()
            if name and name != "lo" and name not in names:
                names.append(name)
    return names


class Facts:
    """Links, IPv4 addresses and default routes as `ip -j` reports them."""

    def __init__(self):
        self.links = {l.get("ifname"): l for l in ip_json("link", "show")}
        self.addrs = {}
        for entry in ip_json("-4", "addr", "show"):
            self.addrs[entry.get("ifname")] = [a for a in entry.get("addr_info", []) if a.get("family") == "inet"]
        self.routes = [r for r in ip_json("-4", "route", "show", "default") if r.get("dst") == "default"]

    def mac(self, name):
        return self.links.get(name, {}).get("address", "")

    def addresses(self, name):
        return [(a.get("local", ""), a.get("prefixlen", 0)) for a in self.addrs.get(name, [])]

    def dynamic(self, name):
        return any(a.get("dynamic") for a in self.addrs.get(name, []))

    def defaults(self, name):
        return [r for r in self.routes if r.get("dev") == name]

    def priority_name(self):
        best = sorted(self.routes, key=lambda r: r.get("metric", 0))
        return best[0].get("dev") if best else None

    def state(self, name):
        link = self.links.get(name, {})
        return "up" if "LOWER_UP" in link.get("flags", []) else link.get("operstate", "unknown").lower()


def nameservers():
    servers = []
    for line in (read_text(RESOLV_CONF) or "").splitlines():
        words = line.split()
        if len(words) >= 2 and words[0] == "nameserver":
            servers.append(words[1])
    return servers


# ---------------------------------------------------------------- checks

# Four decimal octets of at most three digits.
IPV4_FORM = re.compile(r"\d{1,3}(\.\d{1,3}){3}", re.ASCII)
# An octet with a leading zero ("00", "010"): the card editor never writes one, and other programs
# read such an octet differently (010 is 8 to inet_aton).
LEADING_ZERO = re.compile(r"(^|\.)0\d", re.ASCII)


def ipv4_value(text):
    """The 32-bit value of four decimal octets (leading zeros allowed), None for anything else."""
    if not isinstance(text, str) or not IPV4_FORM.fullmatch(text):
        return None
    n = 0
    for p in text.split("."):
        if int(p) > 255:
            return None
        n = (n << 8) | int(p)
    return n


def is_ipv4(text):
    """An IPv4 address as the card editor writes it: four decimal octets, no leading zeros."""
    return ipv4_value(text) is not None and not LEADING_ZERO.search(text)


def is_zero(text):
    """The zero address, however it is spelt (0.0.0.0, 0.00.0.0, 000.000.000.000): none."""
    return ipv4_value(text) == 0


def is_host(text):
    """An IPv4 address a route or a name server can point at: not the zero address (which would
    make the default route on-link, or a name server of this machine), not the broadcast address.
    Compared by value: another spelling is the same address."""
    return is_ipv4(text) and ipv4_value(text) not in (0, 0xFFFFFFFF)


def prefix_of(mask):
    """The prefix length of a contiguous IPv4 net mask, None for anything else."""
    if not is_ipv4(mask):
        return None
    n = 0
    for p in mask.split("."):
        n = (n << 8) | int(p)
    prefix = bin(n).count("1")
    if prefix == 0 or n != (0xFFFFFFFF << (32 - prefix)) & 0xFFFFFFFF:
        return None
    return prefix


def mask_of(prefix):
    n = (0xFFFFFFFF << (32 - prefix)) & 0xFFFFFFFF if prefix else 0
    return ".".join(str((n >> s) & 0xFF) for s in (24, 16, 8, 0))


def text_field(card, key):
    value = card.get(key, "")
    return value if isinstance(value, str) else None


def is_loopback(value):
    return value >> 24 == 127


def is_multicast(value):
    """224.0.0.0/4, and the reserved 240.0.0.0/4 above it: no card's address, gateway or server."""
    return value >> 28 >= 0xE


def static_refusal(card):
    """Why a static card cannot be applied, or None: an address, gateway or DNS server that is no
    IPv4 address, or one that cannot work (a card's address that is its subnet's network or
    broadcast address, a loopback or multicast address; a gateway that is the card's own address,
    a loopback or multicast address; a multicast DNS server)."""
    address = text_field(card, "address")
    if not is_host(address):
        return "address %s is not an IPv4 address" % json.dumps(card.get("address"))
    prefix = prefix_of(text_field(card, "netmask"))
    if prefix is None:
        return "netmask %s is not an IPv4 net mask" % json.dumps(card.get("netmask"))
    for key in ("gateway", "dns"):
        value = text_field(card, key)
        # Empty or the zero address: none (the status says so once the card is applied).
        if value is None or (value != "" and not is_zero(value) and not is_ipv4(value)):
            return "%s %s is not an IPv4 address" % (key, json.dumps(card.get(key)))
    own = ipv4_value(address)
    mask = (0xFFFFFFFF << (32 - prefix)) & 0xFFFFFFFF
    if is_loopback(own) or is_multicast(own):
        return "address %s is a %s address" % (address, "loopback" if is_loopback(own) else "multicast")
    # A /31 or /32 has no network and broadcast addresses of its own.
    if prefix <= 30 and own & ~mask & 0xFFFFFFFF in (0, ~mask & 0xFFFFFFFF):
        return "address %s is the %s address of %s/%d" % (
            address, "network" if own & ~mask & 0xFFFFFFFF == 0 else "broadcast", mask_of_value(own & mask), prefix)
    gateway = text_field(card, "gateway")
    if is_host(gateway):
        value = ipv4_value(gateway)
        if value == own:
            return "gateway %s is the card's own address" % gateway
        if is_loopback(value) or is_multicast(value):
            return "gateway %s is a %s address" % (gateway, "loopback" if is_loopback(value) else "multicast")
    dns = text_field(card, "dns")
    if is_host(dns) and is_multicast(ipv4_value(dns)):
        return "dns %s is a multicast address" % dns
    return None


def mask_of_value(n):
    return ".".join(str((n >> s) & 0xFF) for s in (24, 16, 8, 0))


# ---------------------------------------------------------------- processes by pid file

def alive(pid, program):
    stat = read_text("/proc/%d/stat" % pid)
    if not stat or ")" not in stat:
        return False
    comm = stat[stat.index("(") + 1:stat.rindex(")")]
    return comm == program and stat[stat.rindex(")") + 2:stat.rindex(")") + 3] not in ("Z", "X")


def pid_from(pid_file):
    try:
        return int((read_text(pid_file) or "").strip())
    except ValueError:
        return None


def stop(pid_file, program):
    pid = pid_from(pid_file)
    if pid and alive(pid, program):
        os.kill(pid, signal.SIGTERM)
        for _ in range(40):
            if not alive(pid, program):
                break
            time.sleep(0.05)
        else:
            os.kill(pid, signal.SIGKILL)
    try:
        os.remove(sys_path(pid_file))
    except OSError:
        pass


def dhclient_pid_file(name):
    return "%s/dhclient.%s.pid" % (STATE_DIR, name)


def lease_state_file(name):
    return "%s/%s.lease.json" % (STATE_DIR, name)


def wpa_pid_file(name):
    return "%s/wpa_supplicant.%s.pid" % (STATE_DIR, name)


# ---------------------------------------------------------------- applying a card

def set_default_route(name, gateway, metric, facts):
    """Leaves exactly one default route on the card: through gateway with metric (none when the
    gateway is empty or not a host address). An error text, or None."""
    wanted = {"gateway": gateway, "metric": metric} if is_host(gateway) else None
    errors = []
    for r in facts.defaults(name):
        if wanted and r.get("gateway") == gateway and r.get("metric", 0) == metric:
            wanted = None
            continue
        args = ["route", "del", "default", "dev", name]
        if r.get("gateway"):
            args += ["via", r["gateway"]]
        args += ["metric", str(r.get("metric", 0))]
        ip(*args)
    if wanted:
        code, _, err = ip("route", "replace", "default", "via", gateway, "dev", name, "metric", str(metric))
        if code != 0:
            errors.append("route through %s: %s" % (gateway, err))
    return "; ".join(errors) or None


def apply_static(card, metric, facts):
    name = card["name"]
    address = card["address"]
    prefix = prefix_of(card["netmask"])
    stop(dhclient_pid_file(name), "dhclient")
    try:
        os.remove(sys_path(lease_state_file(name)))
    except OSError:
        pass
    errors = []
    if facts.addresses(name) != [(address, prefix)]:
        ip("-4", "addr", "flush", "dev", name)
        code, _, err = ip("addr", "add", "%s/%d" % (address, prefix), "dev", name)
        if code != 0:
            errors.append("address: " + err)
    code, _, err = ip("link", "set", "dev", name, "up")
    if code != 0:
        errors.append("link: " + err)
    gateway = card.get("gateway", "")
    # Changing the address takes the card's routes with it: the routes are read again.
    route_error = set_default_route(name, gateway, metric, Facts())
    if route_error:
        errors.append(route_error)
    # The status says what the system holds, read after the change.
    held = Facts()
    if not errors and held.addresses(name) != [(address, prefix)]:
        errors.append("the card holds %s, not %s/%d" % (
            ", ".join("%s/%d" % a for a in held.addresses(name)) or "no address", address, prefix))
    if not errors and is_host(gateway) and not any(
            r.get("gateway") == gateway and r.get("metric", 0) == metric for r in held.defaults(name)):
        errors.append("the default route through %s is not held" % gateway)
    if errors:
        return "failed", "failed: " + "; ".join(errors)
    if is_host(gateway):
        via = " via %s metric %d" % (gateway, metric)
    elif gateway:
        via = ", gateway %s refused: no default route" % gateway
    else:
        via = ""
    return "applied", "applied: %s/%d%s" % (address, prefix, via)


def dhcp_hook_file():
    """A small program that dhclient runs on each lease event: this script in its hook role."""
    path = STATE_DIR + "/dhcp-hook"
    write_whole(path, "#!/bin/sh\nexec %s %s --dhcp-hook\n"
                % (shlex.quote(sys.executable), shlex.quote(os.path.abspath(__file__))), mode=0o755)
    return sys_path(path)


def read_lease(name):
    try:
        return json.loads(read_text(lease_state_file(name)) or "")
    except ValueError:
        return None


def apply_dhcp(card, metric, facts):
    name = card["name"]
    ip("link", "set", "dev", name, "up")
    lease = read_lease(name)
    pid = pid_from(dhclient_pid_file(name))
    keep = (lease and pid and alive(pid, "dhclient") and lease.get("metric") == metric
            and (lease.get("address"), lease.get("prefix")) in facts.addresses(name))
    if not keep:
        stop(dhclient_pid_file(name), "dhclient")
        try:
            os.remove(sys_path(lease_state_file(name)))
        except OSError:
            pass
        args = ["dhclient", "-1", "-4", "-sf", dhcp_hook_file(),
                "-lf", sys_path("%s/dhclient.%s.leases" % (LEASE_DIR, name)),
                "-pf", sys_path(dhclient_pid_file(name)), "-e", "KVO_METRIC=%d" % metric]
        if os.environ.get("MM_SYSROOT"):
            args += ["-e", "MM_SYSROOT=" + os.environ["MM_SYSROOT"]]
        os.makedirs(sys_path(LEASE_DIR), exist_ok=True)
        code, _, err = run(args + [name], timeout=DHCP_WAIT_S)
        lease = read_lease(name)
        if code != 0 or not lease:
            stop(dhclient_pid_file(name), "dhclient")
            return "no lease", "no lease: " + (err.splitlines()[-1] if err else "no DHCP server answered")
    via = " via %s metric %d" % (lease["gateway"], metric) if lease.get("gateway") else ""
    return "leased", "leased: %s/%d%s for %s s" % (lease["address"], lease["prefix"], via, lease.get("lease_time", "?"))


def wpa_config(ssid, passphrase):
    lines = ["network={", "    ssid=" + ssid.encode("utf-8").hex(), "    scan_ssid=1"]
    if passphrase:
        psk = hashlib.pbkdf2_hmac("sha1", passphrase.encode("utf-8"), ssid.encode("utf-8"), 4096, 32)
        lines.append("    psk=" + psk.hex())
    else:
        lines.append("    key_mgmt=NONE")
    return "\n".join(lines + ["}"]) + "\n"


def join_wifi(card):
    """Starts wpa_supplicant for the card's network; an error text, or None."""
    name = card["name"]
    ssid = text_field(card, "hotname")
    passphrase = text_field(card, "passwd")
    if not ssid:
        return "refused: no wifi network name"
    if passphrase is None or (passphrase and not 8 <= len(passphrase) <= 63):
        return "refused: the pass phrase must have 8 to 63 characters"
    if not shutil.which("wpa_supplicant"):
        return "refused: wpa_supplicant is not installed"
    conf = STATE_DIR + "/wpa_supplicant.%s.conf" % name
    write_whole(conf, wpa_config(ssid, passphrase), mode=0o600)
    stop(wpa_pid_file(name), "wpa_supplicant")
    code, _, err = run(["wpa_supplicant", "-B", "-i", name, "-c", sys_path(conf), "-P", sys_path(wpa_pid_file(name))])
    if code != 0:
        return "failed: wpa_supplicant: " + err
    return None


def disable(card):
    name = card["name"]
    stop(wpa_pid_file(name), "wpa_supplicant")
    stop(dhclient_pid_file(name), "dhclient")
    ip("-4", "addr", "flush", "dev", name)
    ip("link", "set", "dev", name, "down")
    return "disabled", "disabled: the card is switched off"


# ---------------------------------------------------------------- the lists

WIFI_KEYS = {"use": True, "hotname": "", "passwd": ""}


def normalised(card, wifi):
    """A card object with every key of the list format (the operator's values kept)."""
    out = dict(card)
    for key in ("name", "address", "netmask", "gateway", "dns", "mac", "status", "describe", "describe_netplan"):
        out.setdefault(key, "")
    for key in ("isdhcp", "ispriority"):
        out.setdefault(key, False)
    out["iswifi"] = wifi
    if wifi:
        for key, value in WIFI_KEYS.items():
            out.setdefault(key, value)
    else:
        for key in WIFI_KEYS:
            out.pop(key, None)
    # Written from scratch at every run: the "(...)" the appliance appends on reading never grows.
    out["describe"] = "WLAN" if wifi else "LAN"
    return out


def described(name, wifi, facts, servers):
    """A live card as it is."""
    addrs = facts.addresses(name)
    address, prefix = addrs[0] if addrs else ("", 0)
    defaults = facts.defaults(name)
    priority = facts.priority_name() == name
    dhcp = facts.dynamic(name)
    card = normalised({"name": name}, wifi)
    card.update({
        "mac": facts.mac(name),
        "address": address,
        "netmask": mask_of(prefix) if address else "",
        "gateway": defaults[0].get("gateway", "") if defaults else "",
        "dns": servers[0] if priority and servers else "",
        "isdhcp": dhcp,
        "ispriority": priority,
        "describe_netplan": ("dhcp" if dhcp else "static") + " found",
        "status": "found: %s%s" % (facts.state(name), ", %s/%d" % (address, prefix) if address else ""),
    })
    return card


def apply_lists(wired, wifi_cards, live, wifi_names, facts):
    """Applies the listed cards; their rewritten objects and the DNS servers, priority first."""
    entries = [(c, False) for c in wired] + [(c, True) for c in wifi_cards]
    taken = set()
    priority = None
    for card, _ in entries:
        name = card.get("name")
        if card.get("ispriority") is True and isinstance(name, str) and name in live:
            priority = name
            break
    results = []
    dns_first, dns_rest = [], []
    other = OTHER_METRIC
    for card, wifi in entries:
        out = normalised(card, wifi)
        name = card.get("name")
        mode = "dhcp" if card.get("isdhcp") is True else "static"
        if not isinstance(name, str) or name not in live:
            outcome, status = "refused", "refused: no live interface named %s" % json.dumps(name)
        elif name in taken:
            outcome, status = "refused", "refused: %s is listed before" % name
        else:
            taken.add(name)
            metric = PRIORITY_METRIC if name == priority else other
            if name != priority:
                other += 1
            outcome, status = apply_card(card, wifi, mode, metric, facts)
            if outcome == "leased":
                lease = read_lease(name) or {}
                out.update({"address": lease.get("address", ""), "netmask": mask_of(lease.get("prefix", 0)),
                            "gateway": lease.get("gateway", ""), "dns": " ".join(lease.get("dns", [])[:1])})
                servers = lease.get("dns", [])
            else:
                dns = card.get("dns") if outcome == "applied" else ""
                servers = [dns] if is_host(dns) else []
                if dns and not servers:
                    status += ", dns %s refused: no name server from this card" % dns
            (dns_first if name == priority else dns_rest).extend(servers)
        out["status"] = status
        out["describe_netplan"] = "%s %s" % (mode, outcome)
        results.append(out)
    return results, dns_first + dns_rest


def apply_card(card, wifi, mode, metric, facts):
    if wifi and card.get("use") is False:
        return disable(card)
    if mode == "static":
        why = static_refusal(card)
        if why:
            return "refused", "refused: " + why
    if wifi:
        error = join_wifi(card)
        if error:
            return error.split(":", 1)[0], error
    if mode == "static":
        return apply_static(card, metric, facts)
    return apply_dhcp(card, metric, facts)


RESOLV_HEADER = "# written by kvomv20_upnetcard.py"
RESOLV_KEPT = "# kept by kvomv20_upnetcard.py: "


def replaced_lines(text):
    """The lines of /etc/resolv.conf that no card wrote: every line of a file the script did not
    write; of a file it wrote (its header first), the lines it keeps as comments and any line
    added since, but not its header and its name servers, which came from the cards."""
    lines = text.splitlines()
    if not lines or lines[0] != RESOLV_HEADER:
        return lines
    kept = []
    for line in lines[1:]:
        if line.startswith(RESOLV_KEPT):
            kept.append(line[len(RESOLV_KEPT):])
        elif line.split()[:1] != ["nameserver"]:
            kept.append(line)
    return kept


def write_nameservers(servers):
    """/etc/resolv.conf names the servers the cards name now. The lines it held that no card wrote
    stay in it as comments meanwhile; once no card names a server they are the file again, as they
    were (a server from a card whose DNS was emptied goes, one the machine had of its own stays)."""
    unique = []
    for s in servers:
        if is_host(s) and s not in unique:
            unique.append(s)
    present = read_text(RESOLV_CONF)
    kept = replaced_lines(present or "")
    if unique:
        text = (RESOLV_HEADER + "\n" + "".join("nameserver %s\n" % s for s in unique[:MAX_NAMESERVERS])
                + "".join(RESOLV_KEPT + l + "\n" for l in kept))
    elif present is None:
        return
    else:
        text = "".join(l + "\n" for l in kept)
    if present != text:
        write_whole(RESOLV_CONF, text)


def configure():
    """Applies the lists and writes them back with each card's status; 0, or 1 when a list that is
    there is no card list (nothing is then applied, and both files stay as they are)."""
    live = interface_names("/proc/net/dev")
    wifi_names = interface_names("/proc/net/wireless")
    facts = Facts()
    try:
        wired = read_list(WIRED_LIST)
        wifi_cards = read_list(WIFI_LIST)
    except DamagedList as e:
        print("refused: %s; nothing is applied and the lists are kept as they are" % e)
        return 1
    if wired is None:
        cards = [described(n, n in wifi_names, facts, nameservers()) for n in live]
    else:
        results, servers = apply_lists(wired, wifi_cards or [], live, wifi_names, facts)
        write_nameservers(servers)
        after = Facts()
        for card in results:
            if card["name"] in live:
                card["mac"] = after.mac(card["name"])
        listed = {c["name"] for c in results if isinstance(c["name"], str)}
        cards = results + [described(n, n in wifi_names, after, nameservers()) for n in live if n not in listed]
    write_list(WIRED_LIST, [c for c in cards if not c["iswifi"]])
    write_list(WIFI_LIST, [c for c in cards if c["iswifi"]])
    for c in cards:
        print("%-16s %-7s %s" % (c["name"], c["describe_netplan"], c["status"]))
    return 0


# ---------------------------------------------------------------- dhclient's hook role

def dhcp_hook():
    """Run by dhclient on every lease event with the lease in its environment."""
    env = os.environ
    name = env.get("interface", "")
    reason = env.get("reason", "")
    if name not in interface_names("/proc/net/dev"):
        return 1
    metric = int(env.get("KVO_METRIC", str(OTHER_METRIC)))
    if reason == "PREINIT":
        ip("link", "set", "dev", name, "up")
        return 0
    if reason in ("BOUND", "RENEW", "REBIND", "REBOOT"):
        address = env.get("new_ip_address", "")
        prefix = prefix_of(env.get("new_subnet_mask", ""))
        routers = [r for r in env.get("new_routers", "").split() if is_host(r)]
        if not is_ipv4(address) or prefix is None:
            return 1
        facts = Facts()
        if [a for a, _ in facts.addresses(name)] not in ([], [address]):
            ip("-4", "addr", "flush", "dev", name)
        lifetime = env.get("new_dhcp_lease_time", "")
        lft = ["valid_lft", lifetime, "preferred_lft", lifetime] if lifetime.isdigit() else []
        ip("addr", "replace", "%s/%d" % (address, prefix), "dev", name, *lft)
        set_default_route(name, routers[0] if routers else "", metric, Facts())
        write_whole(lease_state_file(name), json.dumps({
            "address": address, "prefix": prefix, "gateway": routers[0] if routers else "",
            "dns": [d for d in env.get("new_domain_name_servers", "").split() if is_host(d)],
            "lease_time": lifetime, "metric": metric, "reason": reason}) + "\n")
        return 0
    if reason in ("EXPIRE", "FAIL", "RELEASE", "STOP", "TIMEOUT"):
        ip("-4", "addr", "flush", "dev", name)
        set_default_route(name, "", metric, Facts())
        try:
            os.remove(sys_path(lease_state_file(name)))
        except OSError:
            pass
        return 1 if reason == "TIMEOUT" else 0
    return 0


def main():
    if sys.argv[1:2] == ["--dhcp-hook"]:
        return dhcp_hook()
    os.makedirs(os.path.dirname(sys_path(LOCK_FILE)), exist_ok=True)
    with open(sys_path(LOCK_FILE), "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        return configure()


if __name__ == "__main__":
    sys.exit(main())
