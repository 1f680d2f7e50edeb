#!/usr/bin/python3
"""Tests of the network configuration script data/cnt_net/kvomv20_upnetcard.py.

Everything runs in private network and PID namespaces (the file re-runs itself under
`unshare -n -p -f --mount-proc`): the cards are veth pairs whose far ends live in a second
namespace, where dnsmasq serves DHCP; the script's system paths (/etc, /run, /var) lie under a
test system root (MM_SYSROOT) and /proc is the namespace's own. When the namespaces end, every
interface, dhclient and dnsmasq they held goes with them; each test also removes its own.
"""

import fcntl
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "data", "cnt_net", "kvomv20_upnetcard.py")
INSIDE = "KVO_TEST_IN_NAMESPACES"
# The first line of an /etc/resolv.conf the script wrote, and the mark of a line it keeps there.
HEADER = "# written by kvomv20_upnetcard.py"
KEPT = "# kept by kvomv20_upnetcard.py: "


def sh(command, check=True):
    p = subprocess.run(command, shell=True, capture_output=True, text=True, timeout=30)
    if check and p.returncode != 0:
        raise AssertionError("%s: %s%s" % (command, p.stdout, p.stderr))
    return p.stdout


def ip_json(*args):
    return json.loads(subprocess.run(["ip", "-j"] + list(args), capture_output=True, text=True, check=True).stdout or "[]")


def addresses(name):
    for entry in ip_json("-4", "addr", "show", "dev", name):
        return [a for a in entry.get("addr_info", []) if a.get("family") == "inet"]
    return []


def default_routes():
    return sorted((r.get("dev"), r.get("gateway"), r.get("metric", 0)) for r in ip_json("-4", "route", "show", "default"))


def running(program):
    out = []
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                with open("/proc/%s/stat" % pid) as f:
                    stat = f.read()
            except OSError:
                continue
            if stat[stat.index("(") + 1:stat.rindex(")")] == program and stat[stat.rindex(")") + 2] != "Z":
                out.append(int(pid))
    return sorted(out)


def wait_until(predicate, seconds=5):
    end = time.monotonic() + seconds
    while not predicate():
        if time.monotonic() > end:
            return False
        time.sleep(0.05)
    return True


class Peer:
    """A second network namespace (held by a sleeping process) joined to this one by veth pairs."""

    def __init__(self):
        self.holder = subprocess.Popen(["unshare", "-n", "sleep", "300"])
        own = os.readlink("/proc/self/ns/net")
        for _ in range(100):
            try:
                if os.readlink("/proc/%d/ns/net" % self.holder.pid) != own:
                    break
            except OSError:
                pass
            time.sleep(0.02)
        self.links = []
        self.procs = []
        self.exec("ip link set lo up")

    def exec(self, command):
        return sh("nsenter -t %d -n sh -c %s" % (self.holder.pid, json.dumps(command)))

    def link(self, local, local_mac, remote, remote_mac, remote_cidr):
        sh("ip link add %s address %s type veth peer name %s address %s netns %d"
           % (local, local_mac, remote, remote_mac, self.holder.pid))
        sh("ip link set %s up" % local)
        self.links.append(local)
        self.exec("ip addr add %s dev %s && ip link set %s up" % (remote_cidr, remote, remote))

    def dnsmasq(self, interface, first, last, router, leases):
        p = subprocess.Popen(["nsenter", "-t", str(self.holder.pid), "-n", "dnsmasq", "--no-daemon",
                              "--conf-file=/dev/null", "--port=0", "--interface=" + interface,
                              "--bind-interfaces", "--dhcp-range=%s,%s,255.255.255.0,1h" % (first, last),
                              "--dhcp-option=3," + router, "--dhcp-option=6," + router,
                              "--dhcp-leasefile=" + leases, "--user=root"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(p)
        time.sleep(0.3)

    def close(self):
        for p in self.procs:
            p.terminate()
            p.wait(5)
        for l in self.links:
            sh("ip link del %s" % l, check=False)
        self.holder.kill()
        self.holder.wait(5)


class ScriptTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="upnetcard-")
        self.root = os.path.join(self.dir, "sysroot")
        os.makedirs(os.path.join(self.root, "etc"))
        os.symlink("/proc", os.path.join(self.root, "proc"))
        self.write("/etc/resolv.conf", "nameserver 192.0.2.53\n")
        self.peer = Peer()

    def tearDown(self):
        for pid_file in ("dhclient.a0.pid", "dhclient.b0.pid"):
            try:
                with open(os.path.join(self.root, "run/kvomv20_upnetcard", pid_file)) as f:
                    os.kill(int(f.read().strip()), signal.SIGKILL)
            except (OSError, ValueError):
                pass
        self.peer.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, system_path):
        return self.root + system_path

    def write(self, system_path, text):
        os.makedirs(os.path.dirname(self.path(system_path)), exist_ok=True)
        with open(self.path(system_path), "w") as f:
            f.write(text)

    def read(self, system_path):
        with open(self.path(system_path)) as f:
            return f.read()

    def write_lists(self, wired, wifi=()):
        self.write("/etc/netplan/netplan_prejson.txt", json.dumps({"netcard_info": list(wired)}))
        self.write("/etc/netplan/wifi_prejson.txt", json.dumps({"netcard_info": list(wifi)}))

    def cards(self, which="netplan_prejson.txt"):
        return {c["name"]: c for c in json.loads(self.read("/etc/netplan/" + which))["netcard_info"]}

    def run_script(self, timeout=60, code=0):
        env = dict(os.environ, MM_SYSROOT=self.root)
        p = subprocess.run([sys.executable, SCRIPT], env=env, capture_output=True, text=True, timeout=timeout)
        self.assertEqual(p.returncode, code, p.stdout + p.stderr)
        return p.stdout

    def two_cards(self):
        """a0 10.77.1.2/24 with a default route; b0 joined to a DHCP server (10.77.2.1)."""
        self.peer.link("a0", "02:77:00:00:01:02", "a0p", "02:77:00:00:01:01", "10.77.1.1/24")
        self.peer.link("b0", "02:77:00:00:02:02", "b0p", "02:77:00:00:02:01", "10.77.2.1/24")
        self.leases = os.path.join(self.dir, "dnsmasq.leases")
        self.peer.dnsmasq("b0p", "10.77.2.50", "10.77.2.60", "10.77.2.1", self.leases)

    def test_first_run_only_describes_the_live_cards(self):
        self.two_cards()
        sh("ip addr add 10.77.1.2/24 dev a0 && ip route add default via 10.77.1.1 dev a0 metric 50")
        # A wifi list alone is not applied either (b0 would go down).
        self.write("/etc/netplan/wifi_prejson.txt", json.dumps({"netcard_info": [
            {"name": "b0", "iswifi": True, "use": False, "isdhcp": False}]}))
        before = (ip_json("-4", "addr", "show"), ip_json("link", "show"), default_routes(),
                  self.read("/etc/resolv.conf"), running("dhclient"))
        self.run_script()
        after = (ip_json("-4", "addr", "show"), ip_json("link", "show"), default_routes(),
                 self.read("/etc/resolv.conf"), running("dhclient"))
        self.assertEqual(before, after, "a run without a wired list must change nothing")

        wired = self.cards()
        self.assertEqual(sorted(wired), ["a0", "b0"], "live cards only, no lo, no far ends")
        self.assertEqual(self.cards("wifi_prejson.txt"), {})
        a0, b0 = wired["a0"], wired["b0"]
        self.assertEqual((a0["mac"], b0["mac"]), ("02:77:00:00:01:02", "02:77:00:00:02:02"))
        self.assertEqual((a0["address"], a0["netmask"], a0["gateway"]), ("10.77.1.2", "255.255.255.0", "10.77.1.1"))
        self.assertEqual((a0["isdhcp"], a0["ispriority"], b0["ispriority"]), (False, True, False))
        self.assertEqual(a0["dns"], "192.0.2.53")
        self.assertEqual((a0["describe"], a0["describe_netplan"]), ("LAN", "static found"))
        self.assertTrue(a0["status"].startswith("found: up, 10.77.1.2/24"), a0["status"])
        self.assertEqual(b0["address"], "")
        self.assertNotIn("use", a0, "a wired card carries no wifi keys")

    def test_static_priority_card_and_dhcp_card_are_applied(self):
        self.two_cards()
        self.write_lists([
            {"name": "b0", "isdhcp": True, "iswifi": False, "ispriority": False, "address": "", "netmask": "",
             "gateway": "", "dns": "", "describe": "LAN"},
            {"name": "a0", "isdhcp": False, "iswifi": False, "ispriority": True, "address": "10.77.1.2",
             "netmask": "255.255.255.0", "gateway": "10.77.1.1", "dns": "10.77.1.53", "describe": "LAN"},
        ])
        t0 = time.monotonic()
        self.run_script()
        elapsed = time.monotonic() - t0

        self.assertEqual([(a["local"], a["prefixlen"]) for a in addresses("a0")], [("10.77.1.2", 24)])
        b0_addr = addresses("b0")
        self.assertEqual(len(b0_addr), 1, b0_addr)
        self.assertTrue(b0_addr[0]["local"].startswith("10.77.2.5") and b0_addr[0]["prefixlen"] == 24, b0_addr)
        self.assertTrue(b0_addr[0].get("dynamic"), "the leased address expires with its lease")
        self.assertEqual(default_routes(), [("a0", "10.77.1.1", 100), ("b0", "10.77.2.1", 200)])
        lease_file = self.read("/var/lib/dhcp/dhclient.b0.leases")
        self.assertIn("fixed-address %s;" % b0_addr[0]["local"], lease_file)
        with open(self.leases) as f:
            self.assertIn("02:77:00:00:02:02 %s" % b0_addr[0]["local"], f.read(), "the server's lease")
        # The cards' servers, the priority card's first; the server the machine had stays as a comment.
        self.assertEqual(self.read("/etc/resolv.conf").splitlines()[1:],
                         ["nameserver 10.77.1.53", "nameserver 10.77.2.1", KEPT + "nameserver 192.0.2.53"])
        self.assertEqual(len(running("dhclient")), 1, "dhclient stays to renew the lease")

        cards = self.cards()
        a0, b0 = cards["a0"], cards["b0"]
        self.assertEqual((a0["mac"], b0["mac"]), ("02:77:00:00:01:02", "02:77:00:00:02:02"))
        self.assertEqual((a0["describe_netplan"], b0["describe_netplan"]), ("static applied", "dhcp leased"))
        self.assertEqual(a0["status"], "applied: 10.77.1.2/24 via 10.77.1.1 metric 100")
        self.assertTrue(b0["status"].startswith("leased: %s/24 via 10.77.2.1 metric 200" % b0_addr[0]["local"]))
        self.assertEqual((b0["address"], b0["gateway"], b0["dns"]), (b0_addr[0]["local"], "10.77.2.1", "10.77.2.1"))
        self.assertLess(elapsed, 30)

        # The appliance reads "describe" with "(describe_netplan)" appended and writes that back
        # without "describe_netplan"; two more runs must not let it grow.
        for _ in range(2):
            written = []
            for c in self.cards().values():
                c["describe"] = "%s(%s)" % (c["describe"], c.pop("describe_netplan"))
                written.append(c)
            self.write_lists(written)
            dhclient = running("dhclient")
            self.run_script()
            cards = self.cards()
            self.assertEqual({n: c["describe"] for n, c in cards.items()}, {"a0": "LAN", "b0": "LAN"})
            self.assertEqual((cards["a0"]["describe_netplan"], cards["b0"]["describe_netplan"]),
                             ("static applied", "dhcp leased"))
            self.assertEqual(running("dhclient"), dhclient, "a kept lease is not asked for again")
            self.assertEqual(default_routes(), [("a0", "10.77.1.1", 100), ("b0", "10.77.2.1", 200)])
            self.assertEqual(addresses("b0")[0]["local"], b0_addr[0]["local"])

        # A DHCP client that died is started again.
        for pid in running("dhclient"):
            os.kill(pid, signal.SIGKILL)
        self.assertTrue(wait_until(lambda: not running("dhclient")))
        self.run_script()
        self.assertEqual(len(running("dhclient")), 1)
        self.assertEqual(self.cards()["b0"]["describe_netplan"], "dhcp leased")

    def test_entries_that_are_not_live_interfaces_or_ipv4_addresses_are_not_applied(self):
        self.two_cards()
        self.peer.link("c0", "02:77:00:00:05:02", "c0p", "02:77:00:00:05:01", "10.77.5.1/24")
        self.peer.link("d0", "02:77:00:00:06:02", "d0p", "02:77:00:00:06:01", "10.77.6.1/24")
        self.peer.link("e0", "02:77:00:00:07:02", "e0p", "02:77:00:00:07:01", "10.77.7.1/24")
        self.peer.link("f0", "02:77:00:00:08:02", "f0p", "02:77:00:00:08:01", "10.77.8.1/24")
        sh("ip addr add 10.77.1.2/24 dev a0")
        before = (ip_json("-4", "addr", "show"), default_routes(), self.read("/etc/resolv.conf"))
        static = {"isdhcp": False, "iswifi": False, "ispriority": True, "address": "10.77.1.9",
                  "netmask": "255.255.255.0", "gateway": "", "dns": ""}
        cases = [
            (dict(static, name="eth9"), 'refused: no live interface named "eth9"'),
            (dict(static, name="a0; reboot"), 'refused: no live interface named "a0; reboot"'),
            (dict(static, name=7), "refused: no live interface named 7"),
            (dict(static, name="a0", address="10.77.1.300"), 'refused: address "10.77.1.300" is not an IPv4 address'),
            (dict(static, name="a0"), "refused: a0 is listed before"),
            (dict(static, name="b0", netmask="255.0.255.0"), 'refused: netmask "255.0.255.0" is not an IPv4 net mask'),
            (dict(static, name="c0", address="10.77.5.9 -x"), 'refused: address "10.77.5.9 -x" is not an IPv4 address'),
            (dict(static, name="d0", address="10.77.6.9", dns="10.77.6.1; rm"), 'refused: dns "10.77.6.1; rm" is not an IPv4 address'),
            # Leading zeros, which the card editor never writes (and which 010 = 8 readers take otherwise).
            (dict(static, name="e0", address="010.77.7.9"), 'refused: address "010.77.7.9" is not an IPv4 address'),
            (dict(static, name="f0", address="10.77.8.9", gateway="10.77.8.01"), 'refused: gateway "10.77.8.01" is not an IPv4 address'),
        ]
        self.write_lists([c for c, _ in cases])
        self.run_script()
        after = (ip_json("-4", "addr", "show"), default_routes(), self.read("/etc/resolv.conf"))
        self.assertEqual(before, after, "nothing may be applied")
        written = json.loads(self.read("/etc/netplan/netplan_prejson.txt"))["netcard_info"]
        statuses = sorted(c["status"] for c in written)
        self.assertEqual(statuses, sorted(why for _, why in cases))
        self.assertEqual({c["describe_netplan"] for c in written}, {"static refused"})

    def test_a_changed_address_mask_or_mode_keeps_the_default_route_the_status_reports(self):
        """Changing a static card's address or net mask, or a DHCP card to static with the same
        gateway, takes the card's routes with its old address: the route is made again, and the
        status is what the system holds afterwards."""
        self.two_cards()
        static = {"name": "a0", "isdhcp": False, "iswifi": False, "ispriority": True, "address": "10.77.1.2",
                  "netmask": "255.255.255.0", "gateway": "10.77.1.1", "dns": ""}
        cases = [
            # what the card holds before, the card's new entry, the status
            ("10.77.1.2/24", dict(static, address="10.77.1.3"), "applied: 10.77.1.3/24 via 10.77.1.1 metric 100"),
            ("10.77.1.3/24", dict(static, address="10.77.1.3", netmask="255.255.255.128"),
             "applied: 10.77.1.3/25 via 10.77.1.1 metric 100"),
            (None, dict(static, address="10.77.2.9", gateway="10.77.2.1", name="b0"),
             "applied: 10.77.2.9/24 via 10.77.2.1 metric 100"),
        ]
        for before, card, status in cases:
            with self.subTest(card=card):
                if before is None:
                    # b0 leased its address from the DHCP server, with the default route through it.
                    self.write_lists([dict(static, name="b0", isdhcp=True, address="", netmask="", gateway="")])
                    self.run_script()
                    self.assertEqual(default_routes(), [("b0", "10.77.2.1", 100)])
                else:
                    sh("ip -4 addr flush dev a0 && ip addr add %s dev a0" % before)
                    sh("ip route replace default via 10.77.1.1 dev a0 metric 100")
                self.write_lists([card])
                self.run_script()
                self.assertEqual(default_routes(), [(card["name"], card["gateway"], 100)])
                self.assertEqual(self.cards()[card["name"]]["status"], status)
                sh("ip -4 addr flush dev %s" % card["name"], check=False)
                sh("ip route flush default", check=False)

    def test_addresses_gateways_and_dns_servers_that_cannot_work_are_refused(self):
        self.two_cards()
        sh("ip addr add 10.77.1.2/24 dev a0 && ip route add default via 10.77.1.1 dev a0 metric 100")
        before = (ip_json("-4", "addr", "show"), default_routes(), self.read("/etc/resolv.conf"))
        static = {"name": "a0", "isdhcp": False, "iswifi": False, "ispriority": True, "address": "10.77.1.2",
                  "netmask": "255.255.255.0", "gateway": "10.77.1.1", "dns": ""}
        cases = [
            (dict(static, gateway="10.77.1.2"), "refused: gateway 10.77.1.2 is the card's own address"),
            (dict(static, address="10.77.1.255"), "refused: address 10.77.1.255 is the broadcast address of 10.77.1.0/24"),
            (dict(static, address="10.77.1.0"), "refused: address 10.77.1.0 is the network address of 10.77.1.0/24"),
            (dict(static, address="10.77.1.127", netmask="255.255.255.128"),
             "refused: address 10.77.1.127 is the broadcast address of 10.77.1.0/25"),
            (dict(static, address="127.0.0.9", netmask="255.0.0.0", gateway=""), "refused: address 127.0.0.9 is a loopback address"),
            (dict(static, address="224.0.0.9", gateway=""), "refused: address 224.0.0.9 is a multicast address"),
            (dict(static, gateway="127.0.0.1"), "refused: gateway 127.0.0.1 is a loopback address"),
            (dict(static, gateway="239.1.1.1"), "refused: gateway 239.1.1.1 is a multicast address"),
            (dict(static, dns="224.0.0.251"), "refused: dns 224.0.0.251 is a multicast address"),
        ]
        for card, status in cases:
            with self.subTest(card=card):
                self.write_lists([card])
                self.run_script()
                self.assertEqual(self.cards()["a0"]["status"], status)
                self.assertEqual((ip_json("-4", "addr", "show"), default_routes(), self.read("/etc/resolv.conf")),
                                 before, "nothing may be applied")
        # A /31 has no network or broadcast address: both of its addresses are hosts.
        self.write_lists([dict(static, address="10.77.1.0", netmask="255.255.255.254", gateway="")])
        self.run_script()
        self.assertEqual(self.cards()["a0"]["status"], "applied: 10.77.1.0/31")

    def test_a_damaged_list_is_refused_and_kept(self):
        """A list that is no card list is neither applied nor written over: the operator's entries
        stay as they are, and the run says why. An entry whose name is no text is refused alone."""
        self.two_cards()
        sh("ip addr add 10.77.1.2/24 dev a0")
        before = (ip_json("-4", "addr", "show"), default_routes(), self.read("/etc/resolv.conf"))
        good = json.dumps({"netcard_info": [{"name": "a0", "isdhcp": False, "address": "10.77.1.7",
                                              "netmask": "255.255.255.0"}]})
        cases = [
            # wired list, wifi list, what the refusal names
            ('{"netcard_info": {"a0": {"address": "10.77.1.7"}}}', None, 'holds no "netcard_info" list'),
            ('[{"name": "a0"}]', None, 'holds no "netcard_info" list'),
            ('{"netcard_info": [{"name": "a0"}, 7]}', None, "holds an entry that is no card: 7"),
            ('{"netcard_info": [{"name": "a0"', None, "is no JSON"),
            (good, '{"netcard_info": "b0"}', 'wifi_prejson.txt holds no "netcard_info" list'),
        ]
        for wired, wifi, why in cases:
            with self.subTest(wired=wired, wifi=wifi):
                self.write("/etc/netplan/netplan_prejson.txt", wired)
                if wifi is None:
                    try:
                        os.remove(self.path("/etc/netplan/wifi_prejson.txt"))
                    except OSError:
                        pass
                else:
                    self.write("/etc/netplan/wifi_prejson.txt", wifi)
                out = self.run_script(code=1)
                self.assertIn("refused: ", out)
                self.assertIn(why, out)
                self.assertEqual(self.read("/etc/netplan/netplan_prejson.txt"), wired, "the list is kept")
                if wifi is not None:
                    self.assertEqual(self.read("/etc/netplan/wifi_prejson.txt"), wifi)
                self.assertEqual((ip_json("-4", "addr", "show"), default_routes(), self.read("/etc/resolv.conf")), before)
        # A name that is no text: that entry is refused, the list is written back with it.
        self.write_lists([{"name": ["b0"], "isdhcp": False, "address": "10.77.2.7", "netmask": "255.255.255.0"}])
        self.run_script()
        written = json.loads(self.read("/etc/netplan/netplan_prejson.txt"))["netcard_info"]
        self.assertEqual([c["status"] for c in written if c["name"] == ["b0"]],
                         ['refused: no live interface named ["b0"]'])

    def test_an_empty_or_zero_gateway_and_dns_mean_none(self):
        """A static card without a gateway gets no default route and names no name server; the
        zero address in any spelling (an on-link default route that would beat every other card's,
        a name server nobody runs) is refused the same way, and the status says so. A DNS emptied
        after being set takes its server out of /etc/resolv.conf, which is then the machine's own
        again."""
        self.two_cards()
        sh("ip addr add 10.77.2.9/24 dev b0 && ip route add default via 10.77.2.1 dev b0 metric 300")
        static = {"isdhcp": False, "iswifi": False, "ispriority": True, "name": "a0", "address": "10.77.1.2",
                  "netmask": "255.255.255.0"}
        cases = [
            # gateway, dns, the DNS of the run before (None: no run before), status
            ("", "", None, "applied: 10.77.1.2/24"),
            ("0.0.0.0", "0.0.0.0", None, "applied: 10.77.1.2/24, gateway 0.0.0.0 refused: no default route, "
                                         "dns 0.0.0.0 refused: no name server from this card"),
            ("0.00.0.0", "000.000.000.000", None, "applied: 10.77.1.2/24, gateway 0.00.0.0 refused: no default route, "
                                                  "dns 000.000.000.000 refused: no name server from this card"),
            ("00.0.0.0", "", None, "applied: 10.77.1.2/24, gateway 00.0.0.0 refused: no default route"),
            ("", "", "10.77.1.53", "applied: 10.77.1.2/24"),
        ]
        for gateway, dns, dns_before, status in cases:
            with self.subTest(gateway=gateway, dns=dns, dns_before=dns_before):
                if dns_before is not None:
                    self.write_lists([dict(static, gateway="", dns=dns_before)])
                    self.run_script()
                    self.assertEqual(self.read("/etc/resolv.conf"),
                                     "%s\nnameserver %s\n%snameserver 192.0.2.53\n" % (HEADER, dns_before, KEPT))
                self.write_lists([dict(static, gateway=gateway, dns=dns)])
                self.run_script()
                self.assertEqual([(a["local"], a["prefixlen"]) for a in addresses("a0")], [("10.77.1.2", 24)])
                self.assertEqual(default_routes(), [("b0", "10.77.2.1", 300)], "the other card's route stays the only one")
                self.assertEqual(self.read("/etc/resolv.conf"), "nameserver 192.0.2.53\n")
                self.assertEqual(self.cards()["a0"]["status"], status)

    def test_resolv_conf_names_the_servers_the_cards_name_now(self):
        """Each card that names a server has it in /etc/resolv.conf, the priority card's first; a
        card whose DNS was emptied has none there; the lines the machine had (a server, a search
        domain) come back once no card names a server."""
        self.peer.link("a0", "02:77:00:00:01:02", "a0p", "02:77:00:00:01:01", "10.77.1.1/24")
        self.peer.link("b0", "02:77:00:00:02:02", "b0p", "02:77:00:00:02:01", "10.77.2.1/24")
        own = "search plant.example\nnameserver 192.0.2.53\n"
        self.write("/etc/resolv.conf", own)
        card = {"isdhcp": False, "iswifi": False, "netmask": "255.255.255.0", "gateway": ""}
        steps = [
            # DNS of a0 (the priority card), of b0; the name servers then
            ("10.77.1.53", "10.77.2.53", ["10.77.1.53", "10.77.2.53"]),
            ("", "10.77.2.53", ["10.77.2.53"]),
            ("10.77.1.54", "", ["10.77.1.54"]),
            ("", "", None),
        ]
        for a0_dns, b0_dns, servers in steps:
            with self.subTest(a0=a0_dns, b0=b0_dns):
                self.write_lists([dict(card, name="a0", ispriority=True, address="10.77.1.2", dns=a0_dns),
                                  dict(card, name="b0", ispriority=False, address="10.77.2.2", dns=b0_dns)])
                self.run_script()
                text = self.read("/etc/resolv.conf")
                if servers is None:
                    self.assertEqual(text, own)
                else:
                    self.assertEqual(text, HEADER + "\n" + "".join("nameserver %s\n" % s for s in servers)
                                     + "".join(KEPT + l + "\n" for l in own.splitlines()))

    def test_a_run_waits_for_the_one_before(self):
        self.two_cards()
        lock_path = self.path("/run/lock/kvomv20_upnetcard.lock")
        os.makedirs(os.path.dirname(lock_path))
        with open(lock_path, "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            env = dict(os.environ, MM_SYSROOT=self.root)
            p = subprocess.Popen([sys.executable, SCRIPT], env=env, stdout=subprocess.DEVNULL)
            time.sleep(1.5)
            self.assertIsNone(p.poll(), "the second run must wait for the lock")
            self.assertFalse(os.path.exists(self.path("/etc/netplan/netplan_prejson.txt")))
        self.assertEqual(p.wait(20), 0)
        self.assertEqual(sorted(self.cards()), ["a0", "b0"])

    def test_wifi_card_switched_off_or_without_its_supplicant(self):
        self.peer.link("w0", "02:77:00:00:03:02", "w0p", "02:77:00:00:03:01", "10.77.3.1/24")
        sh("ip addr add 10.77.3.2/24 dev w0")
        # A private /proc/net that shows w0 as a wireless card.
        os.remove(os.path.join(self.root, "proc"))
        os.makedirs(os.path.join(self.root, "proc/net"))
        os.symlink("/proc/net/dev", os.path.join(self.root, "proc/net/dev"))
        self.write("/proc/net/wireless", "Inter-| sta-|   Quality        |   Discarded packets\n"
                   " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n"
                   "    w0: 0000   70.  -40.  -256        0      0      0      0      0        0\n")
        self.run_script()
        self.assertEqual(self.cards(), {})
        w0 = self.cards("wifi_prejson.txt")["w0"]
        self.assertEqual((w0["iswifi"], w0["describe"], w0["use"], w0["hotname"]), (True, "WLAN", True, ""))

        self.write_lists([], [dict(w0, use=False)])
        self.run_script()
        w0 = self.cards("wifi_prejson.txt")["w0"]
        self.assertEqual((w0["status"], w0["describe_netplan"]), ("disabled: the card is switched off", "static disabled"))
        self.assertEqual(addresses("w0"), [])
        self.assertNotIn("UP", ip_json("link", "show", "dev", "w0")[0]["flags"])

        self.write_lists([], [dict(w0, use=True, hotname="", isdhcp=True)])
        self.run_script()
        self.assertEqual(self.cards("wifi_prejson.txt")["w0"]["status"], "refused: no wifi network name")
        if shutil.which("wpa_supplicant") is None:
            self.write_lists([], [dict(w0, use=True, hotname="plant", passwd="12345678", isdhcp=True)])
            self.run_script()
            self.assertEqual(self.cards("wifi_prejson.txt")["w0"]["status"],
                             "refused: wpa_supplicant is not installed")


def in_namespaces():
    """Re-runs this file in private network and PID namespaces; its exit code."""
    for tool in ("unshare", "nsenter", "ip", "dhclient", "dnsmasq"):
        if shutil.which(tool) is None:
            print("upnetcard tests skipped: %s is missing (scripts/deps installs it)" % tool)
            return 0
    env = dict(os.environ, **{INSIDE: "1"})
    p = subprocess.run(["unshare", "-n", "-p", "-f", "--mount-proc", sys.executable, os.path.abspath(__file__)]
                       + sys.argv[1:], env=env)
    return p.returncode


if __name__ == "__main__":
    if not os.environ.get(INSIDE):
        sys.exit(in_namespaces())
    sh("ip link set lo up")
    unittest.main(verbosity=2)
