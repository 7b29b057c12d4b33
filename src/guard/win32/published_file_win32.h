// The files the guard publishes for every user (its status, its notice) in
// the data folder, where users may add files of their own: each is made
// afresh by the guard at its first write, readable by Users and changeable
// only by SYSTEM and the administrators, then written in place.
//
// A file every user may open is a file any user may hold: an opportunistic
// lock never acknowledged stalls the guard's open, its delete, even a rename
// over it. So each is written on a thread of its own, which the guard waits
// for a moment at most, and what it last published is kept in memory for
// those who must not wait at all (the service's control handler).
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

namespace daylimit::win32 {

// fresh: the first write of this run, which removes whatever stands at name
// (a file or a link a user put there) and makes the file anew with its own
// access list. Throws IoError.
void WritePublishedFile(const std::string& name, const std::string& bytes, bool fresh);

// One published file, written on a thread of its own: the first write of
// the run fresh, those after in place, each with the newest bytes handed
// over.
class PublishedFileWriter {
 public:
  explicit PublishedFileWriter(std::string name);
  // A write that has not answered goes on, and ends, on its own.
  ~PublishedFileWriter();
  PublishedFileWriter(const PublishedFileWriter&) = delete;
  PublishedFileWriter& operator=(const PublishedFileWriter&) = delete;

  // Hands bytes over and waits for their write at most wait_milliseconds.
  // Throws IoError, or Error, as the write did; Error when it has not
  // answered by then, and at once while an earlier write still has not
  // (the newest bytes are written when it does).
  void WriteWithin(const std::string& bytes, std::uint32_t wait_milliseconds);

 private:
  struct Slot;
  Slot* slot_;
};

// What the guard last handed over for each published file, for any thread.
class LastPublished {
 public:
  LastPublished() { ::InitializeCriticalSection(&lock_); }
  ~LastPublished() { ::DeleteCriticalSection(&lock_); }
  LastPublished(const LastPublished&) = delete;
  LastPublished& operator=(const LastPublished&) = delete;

  void Keep(const std::string& name, const std::string& bytes);
  // Empty while nothing was published under name.
  std::string Of(const std::string& name) const;

 private:
  mutable CRITICAL_SECTION lock_;
  std::map<std::string, std::string> bytes_;
};

}  // namespace daylimit::win32
