/*
 * Checks helpers for time ticks, network addresses, ids, text lists and file lists against answers
 * written out in full. Much of what they read from the machine is replaced first: the clock by
 * Clock::setFixed, files of /proc and /etc by ones under mmtest::sysRoot(), blkid by a canned
 * answer or a script. Order matters in the route and device id tests, where one step rewrites what
 * the next call reads. The GetIfAddr tests share four output buffers, and the one that changes a
 * routing table runs itself again as a child process in a network namespace of its own.
 */
#include "core/publictools.h"
#include "platform/sys/clock.h"
#include "platform/sys/commandrunner.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utime.h>

TEST(Clocks, CentisecondTickWraps)
{
    // The tick is the time in ms divided by 10, modulo 10^9. So wrap - 1 = 9999999999 ms gives
    // 999999999, the highest tick, and 10 ms later it is 0 again: a later time can have the
    // smaller tick.
    const qint64 wrap = 10000000000LL;  // 10^7 s in ms
    EXPECT_EQ(curtime_qint64_2_int(wrap - 1), 999999999);
    EXPECT_EQ(curtime_qint64_2_int(wrap - 1 + 10), 0);
    EXPECT_EQ(curtime_qint64_2_int(123456), 12345);
    Clock::setFixed(QDateTime::fromMSecsSinceEpoch(wrap + 25));
    EXPECT_EQ(gettimeofday_ms(), wrap + 25);
    // Without an argument the tick comes from the fixed clock: wrap + 25 ms is 1000000002
    // hundredths, which leaves 2 after the wrap.
    EXPECT_EQ(curtime_qint64_2_int(), 2);
    Clock::reset();
    EXPECT_LE(qAbs(gettimeofday_us() / 1000 - QDateTime::currentMSecsSinceEpoch()), 1000);
}

TEST(Addresses, MacTextRoundTrip)
{
    const uchar mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    EXPECT_EQ(ethaddr2string(mac), "00:1a:2b:3c:4d:5e");

    struct Case { const char* text; uchar expect[6]; };
    // The 9s mark bytes that were not written, so a text with the wrong number of parts can be
    // told from one whose parts were read as 0.
    const uchar untouched[6] = {9, 9, 9, 9, 9, 9};
    const Case cases[] = {
        {"00:1a:2b:3c:4d:5e", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
        {"aa::cc:zz:1ff:01", {0xAA, 0x00, 0xCC, 0x00, 0xFF, 0x01}},  // empty and unreadable give 0, low 8 bits kept
        {"00:1a:2b:3c:4d", {9, 9, 9, 9, 9, 9}},                      // five parts: untouched
        {"00:1a:2b:3c:4d:5e:6f", {9, 9, 9, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        uchar out[6];
        memcpy(out, untouched, 6);
        // The return value is 0 even for a text that was not taken, so a caller cannot learn of a
        // bad address from it.
        EXPECT_EQ(string2ethaddr(c.text, out), 0);
        EXPECT_EQ(0, memcmp(out, c.expect, 6)) << c.text;
    }
}

TEST(Addresses, IPv4Helpers)
{
    EXPECT_EQ(nint2string(inet_addr("192.168.1.20")), "192.168.1.20");
    EXPECT_EQ(string2nint("10.0.0.1"), inet_addr("10.0.0.1"));
    EXPECT_EQ(string2nint("not an address"), 0xFFFFFFFFu);

    QString ip = "192.168.1.10";
    EXPECT_TRUE(setIPLast(ip, 200));
    EXPECT_EQ(ip, "192.168.1.200");
    ip = "192.168.1";
    // Only a text of four parts has a last part to replace; with three the string is left as it
    // was.
    EXPECT_FALSE(setIPLast(ip, 5));
    EXPECT_EQ(ip, "192.168.1");

    EXPECT_EQ(getSubNet("192.168.5.77", "255.255.255.0"), "192.168.5.0");
    EXPECT_EQ(getSubNet("10.20.30.40", "255.255.0.0"), "10.20.0.0");
    // A part that is no number, or a mask of three parts, gives an empty string and not a partly
    // masked address.
    EXPECT_EQ(getSubNet("192.168.x.77", "255.255.255.0"), "");
    EXPECT_EQ(getSubNet("192.168.5.77", "255.255.255"), "");
}

TEST(Addresses, RandPortAvoidsReservedRange)
{
    srand(7);
    for (int i = 0; i < 20000; ++i) {
        // The mask keeps the low 16 bits, so the value is compared as an unsigned port even if the
        // return type is signed. The ports 10410 to 10419 must not come up.
        const int port = RandPort() & 0xFFFF;
        ASSERT_GT(port, 10000);
        ASSERT_TRUE(port < 10410 || port > 10419) << port;
    }
}

TEST(Addresses, NonBlockingSocket)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(set_socket_nonblock(fd), 0);
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    close(fd);
    EXPECT_EQ(set_socket_nonblock(-1), -1);
}

TEST(Uuid, FormatAndLength)
{
    // With the clock held, both ids carry the same time, so only the eight hex digits can make
    // them differ. The length adds up as 4 for "SC_#", 8 hex digits, 2 for "_#", 8 for the date, 1
    // for "_" and 9 for the time down to the ms: 32.
    Clock::setFixed(QDateTime(QDate(2024, 5, 17), QTime(8, 15, 2, 34)));
    const QString a = new_uuid();
    const QString b = new_uuid();
    EXPECT_EQ(a.size(), 32);
    EXPECT_TRUE(QRegularExpression("^SC_#[0-9a-f]{8}_#20240517_081502034$").match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, b);
}

TEST(TextConversions, BitsAndLists)
{
    // The lowest bit comes first and the text is filled up to eight characters: 5 = 1 + 4 sets the
    // first and the third.
    EXPECT_EQ(ChgIO_Int2ASCII(5), "10100000");
    EXPECT_EQ(ChgIO_ASCII2Int("101"), 5);
    // A character that is not a digit counts as 0 but keeps its place, so the last 1 is still
    // worth 4.
    EXPECT_EQ(ChgIO_ASCII2Int("1x1"), 5);
    EXPECT_EQ(listint_2_string({1, -2, 30}), "1;-2;30;");
    // Empty and unreadable parts are dropped, not read as 0, so the list can be shorter than the
    // text has parts.
    EXPECT_EQ(string_2_listint("1;;x;-2;30;"), (QList<int>{1, -2, 30}));
}

namespace {
// Output buffers for GetIfAddr, shared by the tests below. They are not emptied between calls, so
// after a failed call they may still hold an earlier answer.
char ip[32], mask[32], gw[32], mac[32];

// Lays a routing table with the kernel's header line under the test's root. Addresses in the rows
// are hex with the bytes reversed on a little-endian machine: 0101A8C0 is 192.168.1.1.
void writeRoute(const QByteArray& body)
{
    mmtest::writeFile(mmtest::sysRoot() + "/proc/net/route",
                      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n" + body);
}
}

TEST(GetIfAddr, LoopbackAndTheFirstDefaultRoute)
{
    writeRoute("eth1\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
               "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
               "eth1\t00000000\t0202A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n");
    ASSERT_EQ(GetIfAddr("lo", ip, mask, gw, mac), 0);
    EXPECT_STREQ(ip, "127.0.0.1");
    EXPECT_STREQ(mask, "255.0.0.0");
    EXPECT_STREQ(mac, "00:00:00:00:00:00");
    EXPECT_STREQ(gw, "192.168.1.1");  // the first default route wins, whatever its interface
}

TEST(GetIfAddr, Failures)
{
    writeRoute("");
    EXPECT_EQ(GetIfAddr("nosuchif0", ip, mask, gw, mac), -2);
    // Linux interface names hold at most 15 characters; a longer one ends in the same code as an
    // unknown interface.
    EXPECT_EQ(GetIfAddr("a-name-longer-than-fifteen", ip, mask, gw, mac), -2);
    QFile::remove(mmtest::sysRoot() + "/proc/net/route");
    EXPECT_EQ(GetIfAddr("lo", ip, mask, gw, mac), -6);
    EXPECT_STREQ(ip, "127.0.0.1");  // what was filled before the failing step stays
    // No default route: under test the host's routing table is never changed.
    writeRoute("lo\t0000007F\t00000000\t0001\t0\t0\t0\t000000FF\t0\t0\t0\n");
    EXPECT_EQ(GetIfAddr("lo", ip, mask, gw, mac), -7);
}

// Runs inside a private network namespace made by the test below.
TEST(GetIfAddrNamespace, InstallsDefaultRouteThroughOwnAddress)
{
    // The variable tells the two roles apart: unset, this is the parent that starts the child and
    // judges its output; set, it is the child that does the work.
    if (qEnvironmentVariableIsEmpty("MM_IN_NETNS")) {
        if (QStandardPaths::findExecutable("unshare").isEmpty())
            GTEST_SKIP() << "unshare not available";
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MM_IN_NETNS", "1");
        child.setProcessEnvironment(env);
        child.start("unshare", {"-n", QCoreApplication::applicationFilePath(),
                                "--gtest_filter=GetIfAddrNamespace.InstallsDefaultRouteThroughOwnAddress"});
        ASSERT_TRUE(child.waitForFinished(30000));
        const QByteArray out = child.readAllStandardOutput() + child.readAllStandardError();
        // A skipped test exits with 0, so the child prints a marker that keeps its skip from
        // passing as a success here. The second condition catches unshare failing before the test
        // program ran.
        if (out.contains("NETNS-UNAVAILABLE") || (child.exitCode() != 0 && out.contains("unshare")))
            GTEST_SKIP() << "network namespaces are not allowed here: " << out.right(300).toStdString();
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        return;
    }
    // In the namespace: a veth interface with an address and no default route.
    auto sh = [](const QString& cmd) {
        QProcess p;
        p.start("sh", {"-c", cmd});
        p.waitForFinished(10000);
        return p.exitCode();
    };
    if (sh("ip link add mmdummy0 type veth peer name mmdummy1 && ip addr add 10.9.8.7/24 dev mmdummy0 && ip link set mmdummy1 up && ip link set mmdummy0 up") != 0) {
        printf("NETNS-UNAVAILABLE\n");
        GTEST_SKIP();
    }
    // From here the real /proc/net/route of the namespace counts, not a file under the test's
    // root. Both settings belong in the child only, where a changed route does not reach the host.
    qunsetenv("MM_SYSROOT");
    qputenv("MM_ALLOW_ROUTE_CHANGE", "1");
    ASSERT_EQ(GetIfAddr("mmdummy0", ip, mask, gw, mac), 0);
    EXPECT_STREQ(ip, "10.9.8.7");
    EXPECT_STREQ(mask, "255.255.255.0");
    EXPECT_STREQ(gw, "10.9.8.7");
    const QByteArray route = mmtest::readFile("/proc/net/route");
    EXPECT_TRUE(route.contains("mmdummy0\t00000000\t0708090A")) << route.toStdString();
    // Now that a default route exists it is read back, not installed again.
    ASSERT_EQ(GetIfAddr("mmdummy0", ip, mask, gw, mac), 0);
    EXPECT_STREQ(gw, "10.9.8.7");
}

TEST(DeviceId, SourcesInOrder)
{
    const QString cpuinfo = mmtest::sysRoot() + "/proc/cpuinfo";
    auto& runner = CommandRunner::instance();
    // Replaces the answer to blkid. The old one is cleared first so that only the new text can
    // match.
    auto blkid = [&](const QByteArray& out) {
        runner.clearCanned();
        CommandResult r;
        r.started = r.finished = true;
        r.exitCode = 0;
        r.out = out;
        runner.addCanned("^bash -c blkid$", r);
    };
    Clock::setFixed(QDateTime::fromMSecsSinceEpoch(1715933702034));

    // No cpuinfo file at all: the start time.
    EXPECT_EQ(getlocal_deviceid(), "1715933702034");

    // Two Serial lines: the last wins; then cut to the last "-" group.
    mmtest::writeFile(cpuinfo, "processor\t: 0\nSerial\t\t: 0000-aaaa\nmodel name : x\nSerial          : 1234-5678-9abc\n");
    EXPECT_EQ(getlocal_deviceid(), "9abc");
    mmtest::writeFile(cpuinfo, "Serial : abc;def-\n");
    // An empty last group is kept as the result; the later sources are not tried, since a Serial
    // line was found.
    EXPECT_EQ(getlocal_deviceid(), "");  // ends in "-": empty identity

    // No Serial line: the UUID of the last ext4 file system blkid lists.
    mmtest::writeFile(cpuinfo, "processor\t: 0\nmodel name\t: Celery\n");
    blkid("/dev/sda1: UUID=\"1111-2222\" TYPE=\"vfat\"\n"
          "/dev/sda2: LABEL=\"root\" UUID=\"0a1b2c3d-4e5f-6789-abcd-ef0123456789\" TYPE=\"ext4\" PARTUUID=\"x\"\n"
          "\n"
          "/dev/sdb1: UUID=\"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee\" BLOCK_SIZE=\"4096\" TYPE=\"ext4\"\n");
    // Two ext4 lines are listed and the last one counts; its UUID is cut to the last group just as
    // a serial is.
    EXPECT_EQ(getlocal_deviceid(), "eeeeeeeeeeee");
    EXPECT_TRUE(runner.recorded().contains("bash -c blkid"));

    // No ext4 line: the start time.
    blkid("/dev/sda1: UUID=\"1111-2222\" TYPE=\"vfat\"\n");
    EXPECT_EQ(getlocal_deviceid(), "1715933702034");
}

TEST(DeviceId, SlowBlkidIsCutOffAfterOneSecond)
{
    mmtest::installStandIn("blkid", "#!/bin/sh\nsleep 3\necho '/dev/sda2: UUID=\"a-b-c\" TYPE=\"ext4\"'\n");
    // Real mode runs the script laid in above, which a canned answer would bypass.
    CommandRunner::instance().setMode(CommandRunner::Mode::Real);
    QElapsedTimer t;
    t.start();
    const QString uuid = found_diskuuid_by_blkid();
    EXPECT_EQ(uuid, "");
    // The bound lies between the cut-off at one second and the script's three, so it leaves room
    // for a slow machine yet fails if the script was waited for.
    EXPECT_LT(t.elapsed(), 2500);
}

TEST(DeviceId, FstabReader)
{
    EXPECT_EQ(found_diskuuid_by_etc_fstab(), "");
    mmtest::writeFile(mmtest::sysRoot() + "/etc/fstab",
                      "# comment ext4\nUUID=1111 / ext4 defaults 0 1\nUUID=2222 /boot vfat x 0 0\nUUID=3333 /data ext4 x 0 2\n");
    // The last ext4 entry wins, 3333 over 1111; the vfat entry between them is passed over.
    EXPECT_EQ(found_diskuuid_by_etc_fstab(), "3333");
    mmtest::writeFile(mmtest::sysRoot() + "/etc/assign_uuid", "abc\ndef\n");
    // The fstab is still there, so assign_uuid goes before it. Its lines are joined without their
    // line ends.
    EXPECT_EQ(found_diskuuid_by_etc_fstab(), "abcdef");
}

TEST(FileLists, OwnFilesFirstThenSubfoldersAndTimeOrder)
{
    const QString root = mmtest::programDir() + "/tree";
    for (const char* f : {"b.txt", "a.txt", "s1/x.txt", "s1/deep/y.txt", "s2/z.txt", "s1/w.txt"})
        mmtest::writeFile(root + "/" + f, "x");
    QList<QFileInfo> list;
    FoundAllFile(list, root);
    QStringList rel;
    for (const QFileInfo& fi : list) {
        EXPECT_TRUE(fi.isAbsolute());
        rel << QDir(root).relativeFilePath(fi.filePath());
    }
    // In each folder the files come first, by name, then each subfolder in full: s1/deep is
    // finished before s2 begins.
    EXPECT_EQ(rel, (QStringList{"a.txt", "b.txt", "s1/w.txt", "s1/x.txt", "s1/deep/y.txt", "s2/z.txt"}));

    // modification times: z oldest, then a and b equal (order kept), then y
    auto setTime = [&](const char* f, time_t t) {
        struct utimbuf u{t, t};
        utime(QFile::encodeName(root + "/" + f).constData(), &u);
    };
    setTime("a.txt", 2000);
    setTime("b.txt", 2000);
    setTime("s1/w.txt", 5000);
    setTime("s1/x.txt", 4000);
    setTime("s1/deep/y.txt", 3000);
    setTime("s2/z.txt", 1000);
    // Collected anew, since a QFileInfo may keep file times it read before they were changed.
    list.clear();
    FoundAllFile(list, root);
    SortFileByTime(list);
    rel.clear();
    for (const QFileInfo& fi : list)
        rel << QDir(root).relativeFilePath(fi.filePath());
    // Oldest first. The two files at 2000 keep the order they were found in, so the sort has to be
    // stable.
    EXPECT_EQ(rel, (QStringList{"s2/z.txt", "a.txt", "b.txt", "s1/deep/y.txt", "s1/x.txt", "s1/w.txt"}));
}
