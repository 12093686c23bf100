// Basic types and helpers of the server, shared by every layer.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint32_t XID;
typedef uint32_t Atom;
typedef uint32_t Mask;
typedef uint32_t CARD32;
typedef uint16_t CARD16;
typedef uint8_t CARD8;
typedef int32_t INT32;
typedef int16_t INT16;
typedef int8_t INT8;
typedef uint32_t Time;
typedef uint32_t Pixel;
typedef uint32_t KeySym;
typedef uint8_t KeyCode;
typedef int Bool;
typedef void *pointer;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

