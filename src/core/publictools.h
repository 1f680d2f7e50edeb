#pragma once
// Shared helpers: clocks, IPv4 and MAC address conversions, the interface query, unique
// identifiers, the device identity and file lists.
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <string>

// ---- clocks ----
qint64 gettimeofday_ms();       // milliseconds since the epoch
int curtime_qint64_2_int();     // centisecond tick, wraps every 10^7 s
int curtime_qint64_2_int(qint64 epochMs);
qint64 gettimeofday_us();       // microseconds since the epoch

// ---- addresses and sockets ----
std::string nint2string(unsigned ip);
unsigned string2nint(const std::string& text);
std::string ethaddr2string(const uchar* mac);
int string2ethaddr(const QString& text, uchar* out);
int set_socket_nonblock(int fd);
int RandPort();
bool setIPLast(QString& ip, int n);
QString getSubNet(const QString& ip, const QString& mask);
// Fills ip, mask and gateway (at least 16 bytes each) and mac (at least 18 bytes) with the
// interface's addresses. 0 on success; -1 no socket, -2 no hardware address (also an interface
// name the kernel would not accept), -4 no IPv4 address, -5 no netmask, -6 routing table
// unreadable, -7 / -8 installing the default route failed.
int GetIfAddr(const char* ifname, char* ip, char* mask, char* gateway, char* mac);
QString new_uuid();
bool FirstFoundBaseIP();

// ---- text conversions ----
QString ChgIO_Int2ASCII(int v);
int ChgIO_ASCII2Int(const QString& s);
QString listint_2_string(const QList<int>& list);
QList<int> string_2_listint(const QString& text);

// ---- device identity and file lists ----
QString getlocal_deviceid();
QString found_diskuuid_by_blkid();
QString found_diskuuid_by_etc_fstab();
void FoundAllFile(QList<QFileInfo>& list, const QString& dir);
void SortFileByTime(QList<QFileInfo>& list);
// Flushes a file or a folder (its entries) to the disk; false when it cannot be opened or synced.
bool syncPath(const QString& path);
// Flushes every file of the file system that holds path (syncfs): copies made by other programs
// (cp) are on the disk when it returns true.
bool syncFileSystemOf(const QString& path);
