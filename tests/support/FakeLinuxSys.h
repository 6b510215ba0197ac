#pragma once
// A Linux kernel in memory, enough to run both printer-port backends on a
// machine without a parallel port: files and folders for /proc, device nodes
// for /dev/parportN and /dev/port, ppdev's claim and mode rules, and ioperm's
// per-port grant. Register accesses reach a port target (a recorder, or the
// virtual writer), as the hardware would see them:
// - a claim restores the kernel's saved control value, as parport_pc does;
// - PPWCONTROL changes bits 0-3 only; bit 5 in it turns the data lines round
//   (the kernel does this with a logged complaint, noted in the journal);
// - register ioctls, PPRELEASE and write()/read() need a claim (else EINVAL);
// - PPCLAIM on a node with no port behind it fails with ENXIO, a second
//   PPCLAIM on the same descriptor with EINVAL; on a port that another device
//   holds (lp, or another descriptor) it sleeps until that one lets go, and
//   holds ppdev's one global lock meanwhile, so every other ppdev user stalls
//   too. Such a claim never returns here: it throws FakeLinuxSys::Hang;
// - /proc/sys/dev/parport/parportN/devices/active names the device holding
//   the port ("lp", "ppdev0": ppdev names its devices by minor number in hex),
//   or "none";
// - write()/read() move one byte through the EPP address or data register as
//   the mode says; in any other mode they fail with EIO;
// - closing a descriptor left in a mode other than compatibility pulses nInit
//   (control bit 2) low, as the kernel's negotiation back does; so does the
//   end of a process (KillProcess), which closes every descriptor it had;
// - a lock (LockFile) is held per process and file, and goes away when that
//   process closes the file or ends;
// - inb/outb outside what ioperm granted are counted as faults.
//
// Every call is written to a journal as one line, e.g. "ioctl PPSETMODE EPP",
// and failures can be forced by the start of such a line. Calls come from
// process `pid`; a test plays a second program by changing it.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <stdexcept>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "link/PortBackend.h"
#include "link/linux/LinuxSys.h"
#include "link/linux/ParportProc.h"

namespace pendra {

class FakeLinuxSys final : public LinuxSys {
 public:
  // What ppdev knows of one open descriptor.
  struct PpdevState {
    bool claimed = false;
    int mode = kPpModeCompat;
  };

  // A system call that would never return.
  struct Hang : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  // The process the calls come from.
  int pid = 1000;

  // --- Set-up ---

  // A text file; its folders come into being with it.
  void AddFile(const std::string& path, std::string text) {
    AddDirectory(Parent(path));
    files_[path] = std::move(text);
  }
  void AddDirectory(const std::string& path) {
    for (std::string dir = path; !dir.empty(); dir = Parent(dir)) directories_.insert(dir);
  }
  // A port registered by parport_pc, with its ppdev node unless told not.
  void AddParport(unsigned number, std::uint32_t base, bool withNode = true,
                  const std::string& procRoot = kParportProcRoot, const std::string& devDir = "/dev") {
    std::string name = fmt::format("parport{}", number);
    AddFile(procRoot + "/" + name + "/base-addr", fmt::format("{}\t0\n", base));
    AddActiveFile(procRoot + "/" + name + "/devices/active", name);
    if (withNode) AddParportNode(devDir + "/" + name, base);
  }
  // A ppdev node; its minor number, and so its port, is the parportN it is
  // named after.
  void AddParportNode(const std::string& path, std::uint32_t base) {
    AddDirectory(Parent(path));
    nodes_[path] = Node{Node::kParport, base, BaseName(path), true};
  }
  // A ppdev node whose minor number has no port: it opens, but PPCLAIM finds
  // nothing to claim.
  void AddNodeWithoutPort(const std::string& path) {
    AddDirectory(Parent(path));
    nodes_[path] = Node{Node::kParport, 0, BaseName(path), false};
  }
  // Another kernel device (e.g. "lp", printing) holds the port.
  void HoldPort(const std::string& port, const std::string& device) { holders_[port] = device; }
  // Another process holds the lock on a file.
  void HoldLock(const std::string& path, int holderPid) { locks_[path] = holderPid; }
  void AddDevPort(const std::string& path = "/dev/port") {
    AddDirectory(Parent(path));
    nodes_[path] = Node{Node::kDevPort, 0, {}, true};
  }
  // Where register accesses go; without one reads give 0xFF, a floating bus.
  void AttachPort(PortBackend* target) { target_ = target; }
  // The control value parport_pc restores on each claim: 0x0C, with bit 4
  // when the port has an interrupt.
  std::uint8_t savedControl = 0x0C;

  // Calls whose journal line starts with `call` fail with `error`, e.g.
  // Fail("open /dev/parport0", EACCES), Fail("ioctl PPCLAIM", ENOMEM),
  // Fail("ioperm", ENOSYS).
  void Fail(std::string call, int error) { failures_.emplace_back(std::move(call), error); }

  // The process `pid` ends (Ctrl-C, kill): the kernel closes what it had open,
  // with nothing of the program's own clean-up.
  void KillProcess() {
    journal_.push_back(fmt::format("kernel: process {} ends", pid));
    for (auto it = open_.begin(); it != open_.end();) {
      if (it->second.pid == pid) {
        Release(it->second);
        it = open_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // --- Observation ---

  const std::vector<std::string>& Journal() const { return journal_; }
  std::vector<std::string> JournalFrom(std::size_t from) const {
    return {journal_.begin() + static_cast<std::ptrdiff_t>(std::min(from, journal_.size())), journal_.end()};
  }
  std::size_t Count(const std::string& start) const {
    return static_cast<std::size_t>(std::count_if(journal_.begin(), journal_.end(), [&](const std::string& line) {
      return line.compare(0, start.size(), start) == 0;
    }));
  }
  std::size_t OpenDescriptors() const { return open_.size(); }
  bool AnyClaimed() const {
    return std::any_of(open_.begin(), open_.end(), [](const auto& entry) { return entry.second.pp.claimed; });
  }
  // The device holding a port, "" when none.
  std::string HolderOf(const std::string& port) const {
    auto it = holders_.find(port);
    return it == holders_.end() ? std::string() : it->second;
  }
  bool Locked(const std::string& path) const { return locks_.count(path) != 0; }

  bool Granted(std::uint16_t port) const { return granted_.count(port) != 0; }
  std::size_t Faults() const { return faults_; }

  // --- LinuxSys ---

  int Open(const std::string& path, int& fd) override {
    fd = -1;
    if (int error = Call("open " + path)) return error;
    auto node = nodes_.find(path);
    Descriptor d;
    if (node != nodes_.end()) {
      d.node = node->second;
    } else if (files_.count(path) == 0) {
      return Failed(ENOENT);
    }
    d.path = path;
    d.pid = pid;
    fd = nextFd_++;
    open_[fd] = d;
    return 0;
  }

  int Close(int fd) override {
    auto it = open_.find(fd);
    if (int error = Call(fmt::format("close {}", it == open_.end() ? "?" : it->second.path))) return error;
    if (it == open_.end()) return Failed(EBADF);
    Release(it->second);
    open_.erase(it);
    return 0;
  }

  // Takes the lock of the descriptor's file for its process; EAGAIN and the
  // holder's process when another process has it.
  int LockFile(int fd, int& holderPid) override {
    holderPid = 0;
    if (int error = Call("lock")) return error;
    auto it = open_.find(fd);
    if (it == open_.end()) return Failed(EBADF);
    auto lock = locks_.find(it->second.path);
    if (lock != locks_.end() && lock->second != it->second.pid) {
      holderPid = lock->second;
      return Failed(EAGAIN);
    }
    locks_[it->second.path] = it->second.pid;
    return 0;
  }

  int Ioctl(int fd, PpRequest request, int& value) override {
    if (int error = Call(IoctlLine(request, value))) return error;
    auto it = open_.find(fd);
    if (it == open_.end()) return Failed(EBADF);
    Descriptor& d = it->second;
    if (d.node.kind != Node::kParport) return Failed(ENOTTY);
    switch (request) {
      case PpRequest::kClaim: {
        if (d.pp.claimed) return Failed(EINVAL);
        if (!d.node.hasPort) return Failed(ENXIO);
        auto held = holders_.find(d.node.port);
        if (held != holders_.end()) {
          journal_.back() += fmt::format(" -> sleeps until {} lets go of {}, holding ppdev's lock", held->second,
                                         d.node.port);
          throw Hang("PPCLAIM on " + d.node.port + " sleeps while " + held->second + " holds the port");
        }
        holders_[d.node.port] = PpdevName(d.node.port);
        d.pp.claimed = true;
        d.control = savedControl;
        Port(d, 2, d.control);
        return 0;
      }
      case PpRequest::kExclusive:
        return d.pp.claimed || d.everClaimed ? Failed(EINVAL) : 0;
      case PpRequest::kSetMode:
        d.pp.mode = value;
        return 0;
      default:
        break;
    }
    if (!d.pp.claimed) return Failed(EINVAL);
    switch (request) {
      case PpRequest::kRelease:
        d.pp.claimed = false;
        d.everClaimed = true;
        holders_.erase(d.node.port);
        return 0;
      case PpRequest::kWriteData:
        Port(d, 0, static_cast<std::uint8_t>(value));
        return 0;
      case PpRequest::kReadData:
        value = Port(d, 0);
        return 0;
      case PpRequest::kReadStatus:
        value = Port(d, 1);
        return 0;
      case PpRequest::kWriteControl:
        if (value & 0x20) {
          journal_.push_back("kernel: PPWCONTROL with bit 5, use PPDATADIR");
          d.control |= 0x20;
        }
        d.control = static_cast<std::uint8_t>((d.control & ~0x0F) | (value & 0x0F));
        Port(d, 2, d.control);
        return 0;
      case PpRequest::kDataDir:
        d.control = static_cast<std::uint8_t>(value ? d.control | 0x20 : d.control & ~0x20);
        Port(d, 2, d.control);
        return 0;
      default:
        return Failed(EINVAL);
    }
  }

  int WriteByte(int fd, std::uint8_t value) override {
    if (int error = Call(fmt::format("write 0x{:02X}", value))) return error;
    Descriptor* d = EppReady(fd);
    if (!d) return Failed(errno_);
    Port(*d, (d->pp.mode & kPpAddressFlag) ? 3 : 4, value);
    return 0;
  }

  int ReadByte(int fd, std::uint8_t& value) override {
    if (int error = Call("read")) return error;
    Descriptor* d = EppReady(fd);
    if (!d) return Failed(errno_);
    value = Port(*d, (d->pp.mode & kPpAddressFlag) ? 3 : 4);
    return 0;
  }

  int ReadTextFile(const std::string& path, std::string& text) override {
    if (int error = Call("readfile " + path)) return error;
    if (auto active = activeFiles_.find(path); active != activeFiles_.end()) {
      std::string holder = HolderOf(active->second);
      text = (holder.empty() ? "none" : holder) + "\n";
      return 0;
    }
    auto it = files_.find(path);
    if (it != files_.end()) {
      text = it->second;
      return 0;
    }
    return Failed(directories_.count(path) ? EISDIR : ENOENT);
  }

  int ListDirectory(const std::string& path, std::vector<std::string>& names) override {
    names.clear();
    if (int error = Call("listdir " + path)) return error;
    if (directories_.count(path) == 0) return Failed(files_.count(path) ? ENOTDIR : ENOENT);
    std::set<std::string> children;
    auto collect = [&](const std::string& entry) {
      if (entry.size() > path.size() + 1 && entry.compare(0, path.size(), path) == 0 && entry[path.size()] == '/') {
        std::string rest = entry.substr(path.size() + 1);
        children.insert(rest.substr(0, rest.find('/')));
      }
    };
    for (const auto& [file, text] : files_) collect(file);
    for (const auto& [node, kind] : nodes_) collect(node);
    for (const auto& [file, port] : activeFiles_) collect(file);
    for (const std::string& dir : directories_) collect(dir);
    names.assign(children.begin(), children.end());
    return 0;
  }

  int Ioperm(std::uint32_t from, std::uint32_t count, bool enable) override {
    if (int error = Call(fmt::format("ioperm 0x{:X} {} {}", from, count, enable ? "on" : "off"))) return error;
    if (std::uint64_t{from} + count > 0x10000) return Failed(EINVAL);
    for (std::uint32_t port = from; port < from + count; ++port) {
      if (enable) {
        granted_.insert(static_cast<std::uint16_t>(port));
      } else {
        granted_.erase(static_cast<std::uint16_t>(port));
      }
    }
    return 0;
  }

  std::uint8_t Inb(std::uint16_t port) override {
    journal_.push_back(fmt::format("inb 0x{:X}", port));
    if (!Granted(port)) {
      ++faults_;
      return 0xFF;
    }
    return target_ ? target_->Read(port) : 0xFF;
  }

  void Outb(std::uint16_t port, std::uint8_t value) override {
    journal_.push_back(fmt::format("outb 0x{:X} 0x{:02X}", port, value));
    if (!Granted(port)) {
      ++faults_;
      return;
    }
    if (target_) target_->Write(port, value);
  }

  int Pread(int fd, std::uint32_t offset, std::uint8_t& value) override {
    if (int error = Call(fmt::format("pread 0x{:X}", offset))) return error;
    if (!DevPort(fd)) return Failed(EBADF);
    if (offset > 0xFFFF) return Failed(EIO);
    value = target_ ? target_->Read(static_cast<std::uint16_t>(offset)) : 0xFF;
    return 0;
  }

  int Pwrite(int fd, std::uint32_t offset, std::uint8_t value) override {
    if (int error = Call(fmt::format("pwrite 0x{:X} 0x{:02X}", offset, value))) return error;
    if (!DevPort(fd)) return Failed(EBADF);
    if (offset > 0xFFFF) return Failed(EIO);
    if (target_) target_->Write(static_cast<std::uint16_t>(offset), value);
    return 0;
  }

 private:
  struct Node {
    enum Kind { kFile, kParport, kDevPort } kind = kFile;
    std::uint32_t base = 0;
    std::string port;  // "parportN" for a ppdev node
    bool hasPort = true;
  };
  struct Descriptor {
    std::string path;
    int pid = 0;
    Node node;
    PpdevState pp;
    bool everClaimed = false;
    std::uint8_t control = 0x0C;  // the control register as the kernel left it
  };

  static std::string Parent(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string{} : path.substr(0, slash);
  }
  // The file that names the device holding port `port` ("parport0").
  void AddActiveFile(const std::string& path, const std::string& port) {
    AddDirectory(Parent(path));
    activeFiles_[path] = port;
  }
  static std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }
  // ppdev registers as "ppdev" and the minor number in hex.
  static std::string PpdevName(const std::string& port) {
    unsigned number = 0;
    std::sscanf(port.c_str(), "parport%u", &number);
    return fmt::format("ppdev{:x}", number);
  }

  // What the kernel does when a descriptor goes, by close() or by the end of
  // its process: negotiate back to compatibility mode if it was left in
  // another, give up the claim and drop the process's lock on the file.
  void Release(Descriptor& d) {
    if (d.node.kind == Node::kParport && (d.pp.claimed || d.everClaimed) && d.pp.mode != kPpModeCompat) {
      journal_.push_back("kernel: negotiation back to compatibility mode pulses nInit");
      Port(d, 2, static_cast<std::uint8_t>(d.control & ~0x04));
      Port(d, 2, d.control);
    }
    if (d.pp.claimed) holders_.erase(d.node.port);
    d.pp.claimed = false;
    if (auto lock = locks_.find(d.path); lock != locks_.end() && lock->second == d.pid) locks_.erase(lock);
  }

  static std::string IoctlLine(PpRequest request, int value) {
    switch (request) {
      case PpRequest::kClaim:
        return "ioctl PPCLAIM";
      case PpRequest::kRelease:
        return "ioctl PPRELEASE";
      case PpRequest::kExclusive:
        return "ioctl PPEXCL";
      case PpRequest::kSetMode:
        return value == kPpModeCompat                   ? "ioctl PPSETMODE COMPAT"
               : value == kPpModeEpp                    ? "ioctl PPSETMODE EPP"
               : value == (kPpModeEpp | kPpAddressFlag) ? "ioctl PPSETMODE EPP|ADDR"
                                                        : fmt::format("ioctl PPSETMODE 0x{:X}", value);
      case PpRequest::kWriteData:
        return fmt::format("ioctl PPWDATA 0x{:02X}", value);
      case PpRequest::kReadData:
        return "ioctl PPRDATA";
      case PpRequest::kReadStatus:
        return "ioctl PPRSTATUS";
      case PpRequest::kWriteControl:
        return fmt::format("ioctl PPWCONTROL 0x{:02X}", value);
      case PpRequest::kDataDir:
        return fmt::format("ioctl PPDATADIR {}", value);
    }
    return "ioctl ?";
  }

  // Journals the call; a forced failure is returned (and journalled) at once.
  int Call(std::string line) {
    journal_.push_back(std::move(line));
    for (const auto& [start, error] : failures_) {
      if (journal_.back().compare(0, start.size(), start) == 0) return Failed(error);
    }
    return 0;
  }
  int Failed(int error) {
    journal_.back() += fmt::format(" -> errno {}", error);
    return error;
  }

  Descriptor* EppReady(int fd) {
    auto it = open_.find(fd);
    errno_ = EBADF;
    if (it == open_.end() || it->second.node.kind != Node::kParport) return nullptr;
    errno_ = EINVAL;
    if (!it->second.pp.claimed) return nullptr;
    errno_ = EIO;
    if ((it->second.pp.mode & ~kPpAddressFlag) != kPpModeEpp) return nullptr;
    return &it->second;
  }
  bool DevPort(int fd) const {
    auto it = open_.find(fd);
    return it != open_.end() && it->second.node.kind == Node::kDevPort;
  }

  std::uint8_t Port(const Descriptor& d, std::uint32_t offset) {
    return target_ ? target_->Read(static_cast<std::uint16_t>(d.node.base + offset)) : 0xFF;
  }
  void Port(const Descriptor& d, std::uint32_t offset, std::uint8_t value) {
    if (target_) target_->Write(static_cast<std::uint16_t>(d.node.base + offset), value);
  }

  std::map<std::string, std::string> files_;
  std::set<std::string> directories_;
  std::map<std::string, Node> nodes_;
  std::map<std::string, std::string> activeFiles_;  // path -> port
  std::map<std::string, std::string> holders_;          // port -> the device holding it
  std::map<std::string, int> locks_;                // file -> process holding its lock
  std::map<int, Descriptor> open_;
  int nextFd_ = 3;
  int errno_ = 0;
  std::set<std::uint16_t> granted_;
  std::size_t faults_ = 0;
  PortBackend* target_ = nullptr;
  std::vector<std::pair<std::string, int>> failures_;
  std::vector<std::string> journal_;
};

}  // namespace pendra
