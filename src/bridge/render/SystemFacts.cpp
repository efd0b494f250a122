/*
 * Reads machine facts from sysfs, disk links, os-release files and uname, with each root taken
 * from SystemFactRoots. Directory listings are sorted before use, so the answer does not depend on
 * listing order, and each source that yields nothing passes on to the next instead of raising an
 * error.
 */
#include "bridge/render/SystemFacts.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace bridge {

namespace fs = std::filesystem;

namespace {

// Strips spaces, tabs and line ends at both ends: "  ABC\n" gives "ABC", and all-blank text gives
// "".
std::string Trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string ReadSmallFile(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Matches by prefix only, so "sda" and "nvme0n1" pass while "loop0" and "dm-0" do not.
bool IsPhysicalDiskName(const std::string& name) {
  for (const char* prefix : {"sd", "hd", "vd", "nvme", "xvd", "mmcblk"})
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

// by-id names are "<bus>-<model>_<serial>" for whole disks and add
// "-part<n>" for partitions.
std::string SerialFromById(const SystemFactRoots& roots, const std::string& disk) {
  std::error_code ec;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(roots.disk_by_id, ec)) {
    const std::string name = entry.path().filename().string();
    // Partition links and wwn- or nvme-eui. links are skipped; a link counts only when the file
    // name of its target is the disk, as in ../../sda for "sda".
    if (name.find("-part") != std::string::npos) continue;
    if (name.rfind("wwn-", 0) == 0 || name.rfind("nvme-eui.", 0) == 0) continue;
    const fs::path target = fs::read_symlink(entry.path(), ec);
    if (ec || target.filename().string() != disk) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    // The serial is the text after the last underscore, so "ata-Model_X_SN01" gives "SN01"; a name
    // that ends in "_" is passed over.
    const auto underscore = name.rfind('_');
    if (underscore != std::string::npos && underscore + 1 < name.size()) return name.substr(underscore + 1);
  }
  return {};
}

std::string FirstAdapterAddressFromSys(const fs::path& net_class) {
  std::error_code ec;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(net_class, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (name == "lo") continue;
    std::string address = Trimmed(ReadSmallFile(net_class / name / "address"));
    // Loopback and all-zero addresses are skipped, and colons become dashes in upper case, so
    // "aa:bb:cc:00:11:22" gives "AA-BB-CC-00-11-22", the same form FormatHardwareAddress makes.
    if (address.empty() || address == "00:00:00:00:00:00") continue;
    std::transform(address.begin(), address.end(), address.begin(), [](char c) {
      return c == ':' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
    return address;
  }
  return {};
}

std::string FirstAdapterAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::string found;
  // Only link-layer (AF_PACKET) entries carry a hardware address; the loop stops at the first
  // usable one in getifaddrs order, and the list is freed after a successful call.
  for (ifaddrs* it = list; it && found.empty(); it = it->ifa_next) {
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_PACKET) continue;
    if (it->ifa_flags & IFF_LOOPBACK) continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
    if (link->sll_halen == 0) continue;
    if (std::all_of(link->sll_addr, link->sll_addr + link->sll_halen, [](unsigned char b) { return b == 0; })) continue;
    found = SystemFacts::FormatHardwareAddress(link->sll_addr, link->sll_halen);
  }
  freeifaddrs(list);
  return found;
}

}  // namespace

std::string SystemFacts::FormatHardwareAddress(const unsigned char* bytes, std::size_t count) {
  std::string text;
  char part[4];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(part, sizeof part, "%02X-", bytes[i]);
    text += part;
  }
  // Drops the trailing dash, so bytes 0x0A 0xFF give "0A-FF".
  if (!text.empty()) text.pop_back();
  return text;
}

std::string SystemFacts::DiskSerial(const SystemFactRoots& roots) {
  std::error_code ec;
  std::vector<std::string> disks;
  for (const auto& entry : fs::directory_iterator(roots.sys_block, ec)) {
    const std::string name = entry.path().filename().string();
    if (IsPhysicalDiskName(name)) disks.push_back(name);
  }
  std::sort(disks.begin(), disks.end());
  for (const std::string& disk : disks) {
    std::string serial = Trimmed(ReadSmallFile(roots.sys_block / disk / "device" / "serial"));
    // The sysfs serial comes first, then the by-id name of the same disk, before the next disk in
    // name order is tried.
    if (serial.empty()) serial = SerialFromById(roots, disk);
    if (!serial.empty()) return serial;
  }
  // With no disk serial found, an empty net_class root means the live adapter list; otherwise the
  // redirected sysfs tree is read.
  const std::string address =
      roots.net_class.empty() ? FirstAdapterAddress() : FirstAdapterAddressFromSys(roots.net_class);
  return address.empty() ? kUnknownSerial : address;
}

std::string SystemFacts::OsName(const SystemFactRoots& roots) {
  for (const fs::path& path : {roots.os_release, roots.os_release_fallback}) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
      std::string value = Trimmed(line.substr(12));
      // Strips one pair of matching quotes, single or double: PRETTY_NAME="My OS 1" gives My OS 1;
      // an empty value moves on to the next line or file.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      if (!value.empty()) return value;
    }
  }
  utsname names{};
  if (uname(&names) != 0) return "Linux";
  return std::string(names.sysname) + " " + names.release;
}

int SystemFacts::Bits() {
  utsname names{};
  // Without uname, the pointer width of this build decides: 8 bytes give 64.
  if (uname(&names) != 0) return sizeof(void*) * 8;
  const std::string machine = names.machine;
  for (const char* wide :
       {"x86_64", "aarch64", "ia64", "ppc64", "s390x", "riscv64", "mips64", "loongarch64", "sparc64"})
    if (machine.rfind(wide, 0) == 0) return 64;
  return 32;
}

}  // namespace bridge
