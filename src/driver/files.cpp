#include "driver/files.h"

#include <filesystem>
#include <system_error>

namespace vornu {

namespace {
constexpr size_t kReadChunk = 1 << 16;
}

// The bytes of buf_ are followed by a line feed that is not part of the
// file: a scan for the end of a run stops there without a bounds test.
void InFile::point_at_buffer() {
  buf_.push_back('\n');
  begin_ = cur_ = reinterpret_cast<const unsigned char*>(buf_.data());
  end_ = cur_ + buf_.size() - 1;
}

void InFile::open_memory(const std::string& data) {
  close();
  buf_ = data;
  point_at_buffer();
  open_ = true;
}

bool InFile::open_disk(const std::string& path) {
  close();
  // A directory opens for reading on some systems and then reads as an empty
  // file; it is no source.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return false;
  fp_ = std::fopen(path.c_str(), "rb");
  if (!fp_) return false;
  buf_.clear();
  point_at_buffer();
  open_ = true;
  return true;
}

int InFile::refill() {
  if (!fp_) return -1;
  buf_.resize(kReadChunk);
  size_t n = std::fread(&buf_[0], 1, kReadChunk, fp_);
  buf_.resize(n);
  point_at_buffer();
  if (n == 0) return -1;
  return *cur_++;
}

void InFile::close() {
  if (fp_) std::fclose(fp_);
  fp_ = nullptr;
  buf_.clear();
  point_at_buffer();
  open_ = false;
}

void OutFile::open_memory(std::string* target) {
  close();
  target->clear();
  target_ = target;
  open_ = true;
}

bool OutFile::open_disk(const std::string& path) {
  close();
  fp_ = std::fopen(path.c_str(), "wb");
  if (!fp_) return false;
  open_ = true;
  return true;
}

void OutFile::deliver(const char* s, size_t n) {
  if (target_) target_->append(s, n);
  if (fp_) std::fwrite(s, 1, n, fp_);
}

void OutFile::flush() {
  deliver(buf_, len_);
  len_ = 0;
}

void OutFile::close() {
  flush();
  if (fp_) std::fclose(fp_);
  fp_ = nullptr;
  target_ = nullptr;
  open_ = false;
}

bool MemoryFiles::open_read(const std::string& name, InFile& f) {
  auto it = files.find(name);
  if (it == files.end() || locked.count(name)) return false;
  f.open_memory(it->second);
  return true;
}

bool MemoryFiles::open_write(const std::string& name, OutFile& f) {
  if (locked.count(name)) return false;
  f.open_memory(&files[name]);
  return true;
}

void DiskFiles::remove(const std::string& name) {
  std::error_code ec;
  auto st = std::filesystem::symlink_status(name, ec);
  if (std::filesystem::is_regular_file(st) || std::filesystem::is_symlink(st)) std::filesystem::remove(name, ec);
}

void MemoryFiles::remove(const std::string& name) {
  if (!locked.count(name)) files.erase(name);
}

}  // namespace vornu
