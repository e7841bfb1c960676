// The program's view of the PC: free functions that read like the DOS
// originals (inp/outp, interrupt vectors, Intr, memory at segment:offset,
// DOS file calls, the XMS entry) plus the Turbo-style run-time (Halt,
// run-time errors, the heap, typed files, Write/WriteLn).
//
// Every call that touches a port is a poll point: due interrupts are
// delivered there. Every busy-wait loop calls Idle() once per pass.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/types.h"

namespace pc {

// ---- processor (machine.cpp) -------------------------------------------
uint8_t inp(uint16_t port);
void outp(uint16_t port, uint8_t value);
void Idle();  // wait for the next event; delivers interrupts
void cli();
void sti();
bool InterruptsEnabled();

Isr GetIntVec(uint8_t n);
void SetIntVec(uint8_t n, Isr handler);
// Calls a routine as an interrupt (flags pushed, far call): with the
// interrupt flag clear, restored afterwards. Used to chain to an old handler.
void CallIsr(Isr handler);
// Software interrupt with registers in and out (INT 10h, 15h, 16h, 2Fh).
void Intr(uint8_t n, Registers& r);
inline void MsDos(Registers& r) { Intr(0x21, r); }
// A far call to a driver entry point (the XMS driver) with registers.
void CallFar(Far entry, Registers& r);
// Jump to FFFF:0000, the processor's reset entry. Does not return.
[[noreturn]] void JumpToReset();

// ---- memory (memory.cpp) -------------------------------------------------
// The first megabyte. Segments A000h..BFFFh are the VGA's window; the rest
// is RAM (the BIOS data area at 0040h, the program's data and heap).
uint8_t PeekB(uint16_t seg, uint16_t off);
uint16_t PeekW(uint16_t seg, uint16_t off);
void PokeB(uint16_t seg, uint16_t off, uint8_t v);
void PokeW(uint16_t seg, uint16_t off, uint16_t v);
// Block moves between host buffers and the first megabyte (video included).
void MemWrite(Far dst, const void* src, uint32_t n);
void MemRead(void* dst, Far src, uint32_t n);
void MemFill(Far dst, uint8_t v, uint32_t n);
// Conventional memory as host memory: the far address of a host pointer that
// lies in emulated RAM (heap or data area), and back. FarOf aborts the run
// with run-time error 204 for a pointer outside emulated RAM.
Far FarOf(const void* p);
uint8_t* HostOf(Far p);
// Static storage in the program's data segment, for records that DOS, the
// BIOS, XMS or DMA must see (move descriptors, mode information blocks).
// Zero-filled, never freed, not counted as heap.
uint8_t* DataAlloc(uint32_t size);

// ---- DOS (dos.cpp): INT 21h services as typed calls ----------------------
// Each returns 0 or a DOS error code (2 file not found, 3 path not found,
// 4 too many open files, 5 access denied, 6 invalid handle, 15 invalid drive).
namespace dos {
enum OpenMode : uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };
enum Whence : uint8_t { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };
uint16_t Open(std::string_view name, uint8_t mode, uint16_t& handle);     // 3Dh
uint16_t Create(std::string_view name, uint16_t attr, uint16_t& handle);  // 3Ch
uint16_t Close(uint16_t handle);                                          // 3Eh
uint16_t Commit(uint16_t handle);                                         // 68h
uint16_t Read(uint16_t handle, void* buf, uint16_t n, uint16_t& got);     // 3Fh
uint16_t Write(uint16_t handle, const void* buf, uint16_t n, uint16_t& written);  // 40h
uint16_t Seek(uint16_t handle, uint8_t whence, int32_t offset, uint32_t& pos);    // 42h
uint16_t GetAttributes(std::string_view name, uint16_t& attr);            // 4300h
uint16_t Delete(std::string_view name);                                   // 41h
uint16_t Rename(std::string_view from, std::string_view to);              // 56h
uint8_t GetDrive();                          // 19h: 0 = A:
uint8_t SetDrive(uint8_t drive);             // 0Eh: returns the number of drives
uint16_t GetCurrentDir(uint8_t drive, std::string& dir);  // 47h: drive 0 = current, 1 = A:; no leading backslash
uint16_t ChDir(std::string_view path);       // 3Bh
std::string ProgramPath();                   // the full path behind the environment
std::string GetEnv(std::string_view name);   // "" when not set
void GetTime(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths);  // 2Ch
void GetDate(uint16_t& year, uint8_t& month, uint8_t& day, uint8_t& weekday);        // 2Ah
}  // namespace dos

// ---- run-time (runtime.cpp): Turbo-style System unit ---------------------
using ExitProcFn = void (*)();
ExitProcFn& ExitProc();   // the current exit procedure (nullptr = end of chain)
uint16_t& ExitCode();
Far& ErrorAddr();         // non-null after a run-time error
[[noreturn]] void Halt(uint16_t code = 0);
[[noreturn]] void RunError(uint16_t code);  // 2, 3, 5, 100, 101, 103, 203, 204 ...

// The heap: a fixed capacity of conventional memory. GetMem raises 203 when
// it cannot be satisfied; FreeMem of anything GetMem did not return with that
// size raises 204.
uint8_t* GetMem(uint32_t size);
void FreeMem(void* p, uint32_t size);
uint32_t MemAvail();
uint32_t MaxAvail();
uint32_t HeapInUse();

// The random-number generator: one 32-bit linear congruential sequence.
// Every run starts it from seed 0; Randomize seeds it from the DOS time of
// day (hours, minutes, seconds, hundredths).
extern uint32_t RandSeed;
void Randomize();
uint16_t Random(uint16_t n);  // a uniform number 0..n - 1 (0 when n is 0)

// Untyped files with a record size, as the program uses them. With I/O
// checks on (the default) a failure raises its run-time error; with them off
// it is kept for IoResult().
struct File {
  uint16_t handle = 0;
  uint16_t mode = 0xD7B0;  // fmClosed
  uint16_t rec_size = 128;
  std::string name;
};
constexpr uint16_t fmClosed = 0xD7B0, fmInput = 0xD7B1, fmOutput = 0xD7B2, fmInOut = 0xD7B3;
uint8_t& FileMode();  // access mode Reset uses: 0 read, 1 write, 2 read/write (default)
void Assign(File& f, std::string_view name);
void Reset(File& f, uint16_t rec_size = 128);
void Rewrite(File& f, uint16_t rec_size = 128);
void Close(File& f);
// Without `result`, fewer records than asked is run-time error 100 (read)
// or 101 (write).
void BlockRead(File& f, void* buf, uint16_t count, uint16_t* result = nullptr);
void BlockWrite(File& f, const void* buf, uint16_t count, uint16_t* result = nullptr);
void Seek(File& f, int32_t record);
int32_t FileSize(File& f);
int32_t FilePos(File& f);
void Erase(File& f);
void RenameFile(File& f, std::string_view new_name);
void SetIoChecks(bool on);  // {$I+} / {$I-}
uint16_t IoResult();        // last error since the previous call, then 0

// Standard output (DOS handle 1; the screen in text mode).
void Write(std::string_view text);
void WriteLn(std::string_view text = {});
void Write(int32_t value);

}  // namespace pc
