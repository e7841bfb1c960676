// The XMS driver calls and the store of parked images: one block of extended
// memory holds the pixels of the pictures that are drawn only now and then;
// they are drawn straight from there through a temporary buffer, or fetched
// into conventional memory while a screen needs them.
#pragma once

#include <cstdint>

#include "assets/image.h"
#include "pc/types.h"

namespace memory {

extern pc::Far XmsEntry;       // the driver's entry point; null until found
extern uint8_t XmsLastError;   // BL of the last failed call; 0 at every call's start
extern uint32_t NextXmsOffset; // where the next image is parked; starts at 1
extern uint16_t XmsHandle;     // the program's one block; 0 until start-up allocates it

// Module initialisation: no entry point, no error, parking from offset 1,
// and the move descriptor in the data segment where the driver can read it.
void InitXms();
// Everything as a freshly loaded program has it: no driver, no block, no
// move descriptor yet.
void ResetXmsState();

bool XmsDetect();
uint16_t XmsQueryFree();                 // largest free block, KB (0 on failure)
uint16_t XmsAllocate(uint16_t size_kb);  // the handle, or 0 on failure
bool XmsRelease(uint16_t handle);
bool XmsCopyIn(pc::Far source, uint32_t length, uint16_t handle, uint32_t dest_offset);
bool XmsCopyOut(uint16_t handle, uint32_t source_offset, uint32_t length, pc::Far dest);

void ParkImage(assets::ImageRecord& image, uint16_t handle);
void FetchImage(assets::ImageRecord& image, uint16_t handle);
void DrawImageFromXms(uint16_t x, uint16_t y, const assets::ImageRecord& image, uint16_t handle);

}  // namespace memory
