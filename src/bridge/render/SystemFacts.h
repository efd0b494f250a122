#pragma once
// Facts about the machine that pages may ask for, read from Linux sources:
//   disk serial  the serial number of the first physical disk that has one
//                (/sys/block/<disk>/device/serial, else the serial part of
//                its /dev/disk/by-id name), disks taken in name order;
//                else the hardware address of the first network adapter
//                with one, as upper-case hex bytes joined by "-"; else
//                "Unknown PC information."
//   OS name      PRETTY_NAME of os-release, else "<sysname> <release>" of
//                uname
//   bits         64 on a 64-bit machine (x86_64, aarch64, ia64, ...), else 32
// Every root can be redirected for tests. Thread rules: pure reads, any
// thread.
#include <filesystem>
#include <string>

namespace bridge {

struct SystemFactRoots {
  std::filesystem::path sys_block = "/sys/block";
  std::filesystem::path disk_by_id = "/dev/disk/by-id";
  std::filesystem::path os_release = "/etc/os-release";
  std::filesystem::path os_release_fallback = "/usr/lib/os-release";
  // Empty: the system's adapter list (getifaddrs).
  std::filesystem::path net_class;
};

class SystemFacts {
 public:
  static constexpr const char* kUnknownSerial = "Unknown PC information.";

  static std::string DiskSerial(const SystemFactRoots& roots = {});
  static std::string OsName(const SystemFactRoots& roots = {});
  static int Bits();
  // "%02X-" per byte with the last "-" dropped; "" for no bytes.
  static std::string FormatHardwareAddress(const unsigned char* bytes, std::size_t count);
};

}  // namespace bridge
