/* Types of the IEEE/CIGRE DLL interface (API V2), the "real-code" model
 * interface of EMT and RMS simulation tools, as Tarvelo_CIGRE implements it.
 *
 * Plain C, usable from the model (C++) and from a C host. No packing pragma:
 * the compiler's default layout is the layout hosts expect, and the offsets
 * are pinned below for every platform we build for.
 */
#ifndef TARVELO_CIGRE_IEEE_CIGRE_INTERFACE_H
#define TARVELO_CIGRE_IEEE_CIGRE_INTERFACE_H

/* NOLINTBEGIN(readability-identifier-naming): the interface's own
 * names, which hosts and models share, keep their spelling. */

#include <stddef.h>

#if defined(_WIN32)
/* Pins the exports to cdecl on Windows so that a host and a model built with different default
   conventions still agree; other platforms need no keyword. */
#  define IEEE_CIGRE_CALL __cdecl
#else
#  define IEEE_CIGRE_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef char char_T;
typedef char int8_T; /* plain char, as the interface defines it */
typedef unsigned char uint8_T;
typedef short int16_T;
typedef unsigned short uint16_T;
typedef int int32_T;
typedef unsigned int uint32_T;
typedef float real32_T;
typedef double real64_T;

/* These numbers identify a value's type in Signal and Parameter and are shared by both sides of
   the interface; 0 names no type. */
enum IEEE_Cigre_DLLInterface_DataType {
  IEEE_Cigre_DLLInterface_DataType_char_T = 1,
  IEEE_Cigre_DLLInterface_DataType_int8_T = 2,
  IEEE_Cigre_DLLInterface_DataType_uint8_T = 3,
  IEEE_Cigre_DLLInterface_DataType_int16_T = 4,
  IEEE_Cigre_DLLInterface_DataType_uint16_T = 5,
  IEEE_Cigre_DLLInterface_DataType_int32_T = 6,
  IEEE_Cigre_DLLInterface_DataType_uint32_T = 7,
  IEEE_Cigre_DLLInterface_DataType_real32_T = 8,
  IEEE_Cigre_DLLInterface_DataType_real64_T = 9,
  IEEE_Cigre_DLLInterface_DataType_c_string_T = 10
};

/* Status an export returns; the function pointer types below declare that return as int32_T rather
   than as this enum. */
enum IEEE_Cigre_DLLInterface_Return_Value {
  IEEE_Cigre_DLLInterface_Return_OK = 0,
  IEEE_Cigre_DLLInterface_Return_Message = 1,
  IEEE_Cigre_DLLInterface_Return_Error = 2
};

/* One input or output port. */
typedef struct _IEEE_Cigre_DLLInterface_Signal {
  const char_T *const Name; /* a valid C identifier, unique among the ports */
  const char_T *const Description;
  const char_T *const Unit;
  /* DataType and Width together give a port's size: a real64 port of width 3 takes 3 x 8 = 24
     bytes. */
  const enum IEEE_Cigre_DLLInterface_DataType DataType;
  const int32_T Width; /* elements; 1 for a scalar */
} IEEE_Cigre_DLLInterface_Signal;

/* Holds the default in whichever member DataType selects; its size is that of the largest member,
   the 8-byte real64, as checked below. Only this union has a string pointer. */
union DefaultValueU {
  const char_T Char_Val;
  const char_T *const Char_Ptr;
  const int8_T Int8_Val;
  const uint8_T Uint8_Val;
  const int16_T Int16_Val;
  const uint16_T Uint16_Val;
  const int32_T Int32_Val;
  const uint32_T Uint32_Val;
  const real32_T Real32_Val;
  const real64_T Real64_Val;
};

/* The minimum and maximum use the same members without the string pointer, so a string parameter
   has no numeric range. */
union MinMaxValueU {
  const char_T Char_Val;
  const int8_T Int8_Val;
  const uint8_T Uint8_Val;
  const int16_T Int16_Val;
  const uint16_T Uint16_Val;
  const int32_T Int32_Val;
  const uint32_T Uint32_Val;
  const real32_T Real32_Val;
  const real64_T Real64_Val;
};

/* One scalar parameter. */
typedef struct _IEEE_Cigre_DLLInterface_Parameter {
  const char_T *const Name;
  const char_T *const GroupName;
  const char_T *const Description;
  const char_T *const Unit;
  const enum IEEE_Cigre_DLLInterface_DataType DataType;
  const int32_T FixedValue; /* 1: set at t = 0, then frozen */
  const union DefaultValueU DefaultValue;
  const union MinMaxValueU MinValue;
  const union MinMaxValueU MaxValue;
} IEEE_Cigre_DLLInterface_Parameter;

/* The model's description, one static table. */
typedef struct _IEEE_Cigre_DLLInterface_Model_Info {
  const uint8_T DLLInterfaceVersion[4];
  const char_T *const ModelName;
  const char_T *const ModelVersion;
  const char_T *const ModelDescription;
  const char_T *const GeneralInformation;
  const char_T *const ModelCreated;
  const char_T *const ModelCreator;
  const char_T *const ModelLastModifiedDate;
  const char_T *const ModelLastModifiedBy;
  const char_T *const ModelModifiedComment;
  const char_T *const ModelModifiedHistory;
  /* The metadata check rejects zero, negative and NaN values here. */
  const real64_T FixedStepBaseSampleTime; /* s */
  const uint8_T EMT_RMS_Mode;             /* 1 EMT, 2 RMS, 3 both */
  const int32_T NumInputPorts;
  const IEEE_Cigre_DLLInterface_Signal *const InputPortsInfo;
  const int32_T NumOutputPorts;
  const IEEE_Cigre_DLLInterface_Signal *const OutputPortsInfo;
  const int32_T NumParameters;
  const IEEE_Cigre_DLLInterface_Parameter *const ParametersInfo;
  const int32_T NumIntStates;
  const int32_T NumFloatStates;
  const int32_T NumDoubleStates;
} IEEE_Cigre_DLLInterface_Model_Info;

/* One model instance, allocated (zeroed) and owned by the host. */
typedef struct _IEEE_Cigre_DLLInterface_Instance {
  void *ExternalInputs;
  void *ExternalOutputs;
  void *Parameters;
  real64_T Time;                      /* s */
  const uint8_T SimTool_EMT_RMS_Mode; /* 1 EMT, 2 RMS; 0 (never set) counts as EMT */
  const char_T *LastErrorMessage;
  const char_T *LastGeneralMessage;
  int32_T *IntStates;
  real32_T *FloatStates;
  real64_T *DoubleStates;
} IEEE_Cigre_DLLInterface_Instance;

#if defined(__cplusplus)
/* C++ and C spell the compile-time assertion differently; both forms take a condition and a
   message. */
#  define IEEE_CIGRE_STATIC_ASSERT static_assert
#else
#  define IEEE_CIGRE_STATIC_ASSERT _Static_assert
#endif

/* The layouts hosts were built against: x86-64 (Linux and Windows), 32-bit
 * Windows (double members 8-aligned) and 32-bit Linux (4-aligned). */
#if defined(__x86_64__) || defined(_M_X64)
#  define IEEE_CIGRE_LAYOUT(x64, win32, linux32) (x64)
#elif defined(_WIN32)
/* 32-bit Windows aligns double to 8 inside structs, so members after a double can sit 4 bytes
   later than on 32-bit Linux. x64 uses the same numbers on Linux and Windows. */
#  define IEEE_CIGRE_LAYOUT(x64, win32, linux32) (win32)
#elif defined(__i386__)
#  define IEEE_CIGRE_LAYOUT(x64, win32, linux32) (linux32)
#endif

#if defined(IEEE_CIGRE_LAYOUT)
/* On any other target the macro stays undefined and none of these checks runs. A failing check
   stops the build. */
IEEE_CIGRE_STATIC_ASSERT(sizeof(union DefaultValueU) == 8, "DefaultValueU is 8 bytes");
IEEE_CIGRE_STATIC_ASSERT(sizeof(union MinMaxValueU) == 8, "MinMaxValueU is 8 bytes");
/* Signal on x64: three 8-byte pointers put Description at 8, Unit at 16 and DataType at 24; the
   4-byte enum then puts Width at 28, for a size of 32. With 4-byte pointers the offsets are 4, 8,
   12 and 16, for a size of 20. */
IEEE_CIGRE_STATIC_ASSERT(offsetof(IEEE_Cigre_DLLInterface_Signal, Description) ==
                             IEEE_CIGRE_LAYOUT(8, 4, 4),
                         "Signal");
IEEE_CIGRE_STATIC_ASSERT(offsetof(IEEE_Cigre_DLLInterface_Signal, Unit) ==
                             IEEE_CIGRE_LAYOUT(16, 8, 8),
                         "Signal");
IEEE_CIGRE_STATIC_ASSERT(offsetof(IEEE_Cigre_DLLInterface_Signal, DataType) ==
                             IEEE_CIGRE_LAYOUT(24, 12, 12),
                         "Signal");
IEEE_CIGRE_STATIC_ASSERT(offsetof(IEEE_Cigre_DLLInterface_Signal, Width) ==
                             IEEE_CIGRE_LAYOUT(28, 16, 16),
                         "Signal");
IEEE_CIGRE_STATIC_ASSERT(sizeof(IEEE_Cigre_DLLInterface_Signal) == IEEE_CIGRE_LAYOUT(32, 20, 20),
                         "Signal");
/* Parameter: four pointers end at 32 on x64 or 16 on 32-bit, and DataType and FixedValue add 4
   each. That leaves DefaultValue at 40 or 24, already 8-aligned, so both 32-bit layouts agree.
   Each union is 8 bytes: Min sits at 48 or 32, Max at 56 or 40, for a size of 64 or 48. */
IEEE_CIGRE_STATIC_ASSERT(offsetof(IEEE_Cigre_DLLInterface_Parameter, DataType) ==
                             IEEE_CIGRE_LAYOUT(32, 16, 16),
                         "Parameter");
IEEE_CIGRE_STATIC_ASSERT(offsetof(IEEE_Cigre_DLLInterface_Parameter, FixedValue) ==
                             IEEE_CIGRE_LAYOUT(36, 20, 20),
                         "Parameter");
IEEE_CIGRE_STATIC_ASSERT(offsetof(IEEE_Cigre_DLLInterface_Parameter, DefaultValue) ==
                             IEEE_CIGRE_LAYOUT(40, 24, 24),
                         "Parameter");
IEEE_CIGRE_STATIC_ASSERT(offsetof(IEEE_Cigre_DLLInterface_Parameter, MinValue) ==
                             IEEE_CIGRE_LAYOUT(48, 32, 32),
                         "Parameter");
IEEE_CIGRE_STATIC_ASSERT(offsetof(IEEE_Cigre_DLLInterface_Parameter, MaxValue) ==
                             IEEE_CIGRE_LAYOUT(56, 40, 40),
                         "Parameter");
IEEE_CIGRE_STATIC_ASSERT(sizeof(IEEE_Cigre_DLLInterface_Parameter) == IEEE_CIGRE_LAYOUT(64, 48, 48),
                         "Parameter");
/* Model_Info starts with the four version bytes, so ModelName sits at 4 on 32-bit but at 8 on x64,
   where a pointer needs 8-byte alignment. */
IEEE_CIGRE_STATIC_ASSERT(offsetof(IEEE_Cigre_DLLInterface_Model_Info, ModelName) ==
                             IEEE_CIGRE_LAYOUT(8, 4, 4),
                         "Model_Info");
IEEE_CIGRE_STATIC_ASSERT(offsetof(IEEE_Cigre_DLLInterface_Model_Info, ModelModifiedHistory) ==
                             IEEE_CIGRE_LAYOUT(80, 40, 40),
                         "Model_Info");
/* The ten pointers end at 4 + 40 = 44 on 32-bit; Linux places the double there, while Windows pads
   it to 48. On x64 they end at 8 + 80 = 88. */
IEEE_CIGRE_STATIC_ASSERT(offsetof(IEEE_Cigre_DLLInterface_Model_Info, FixedStepBaseSampleTime) ==
                             IEEE_CIGRE_LAYOUT(88, 48, 44),
                         "Model_Info");
/* The one-byte mode follows the double, and the int32 count after it is padded to a multiple of 4;
   on 32-bit Linux, 53 rounds up to 56. */
IEEE_CIGRE_STATIC_ASSERT(offsetof(IEEE_Cigre_DLLInterface_Model_Info, EMT_RMS_Mode) ==
                             IEEE_CIGRE_LAYOUT(96, 56, 52),
                         "Model_Info");
IEEE_CIGRE_STATIC_ASSERT(offsetof(IEEE_Cigre_DLLInterface_Model_Info, NumInputPorts) ==
                             IEEE_CIGRE_LAYOUT(100, 60, 56),
                         "Model_Info");
/* Pointers on x64 need 8-byte alignment: InputPortsInfo follows the count at 100 and lands at 104,
   and OutputPortsInfo follows the count at 112 and is padded from 116 to 120. */
IEEE_CIGRE_STATIC_ASSERT(offsetof(IEEE_Cigre_DLLInterface_Model_Info, InputPortsInfo) ==
                             IEEE_CIGRE_LAYOUT(104, 64, 60),
                         "Model_Info");
IEEE_CIGRE_STATIC_ASSERT(offsetof(IEEE_Cigre_DLLInterface_Model_Info, NumOutputPorts) ==
                             IEEE_CIGRE_LAYOUT(112, 68, 64),
                         "Model_Info");
IEEE_CIGRE_STATIC_ASSERT(offsetof(IEEE_Cigre_DLLInterface_Model_Info, OutputPortsInfo) ==
                             IEEE_CIGRE_LAYOUT(120, 72, 68),
                         "Model_Info");
IEEE_CIGRE_STATIC_ASSERT(offsetof(IEEE_Cigre_DLLInterface_Model_Info, NumParameters) ==
                             IEEE_CIGRE_LAYOUT(128, 76, 72),
                         "Model_Info");
IEEE_CIGRE_STATIC_ASSERT(offsetof(IEEE_Cigre_DLLInterface_Model_Info, ParametersInfo) ==
                             IEEE_CIGRE_LAYOUT(136, 80, 76),
                         "Model_Info");
IEEE_CIGRE_STATIC_ASSERT(offsetof(IEEE_Cigre_DLLInterface_Model_Info, NumIntStates) ==
                             IEEE_CIGRE_LAYOUT(144, 84, 80),
                         "Model_Info");
IEEE_CIGRE_STATIC_ASSERT(offsetof(IEEE_Cigre_DLLInterface_Model_Info, NumFloatStates) ==
                             IEEE_CIGRE_LAYOUT(148, 88, 84),
                         "Model_Info");
IEEE_CIGRE_STATIC_ASSERT(offsetof(IEEE_Cigre_DLLInterface_Model_Info, NumDoubleStates) ==
                             IEEE_CIGRE_LAYOUT(152, 92, 88),
                         "Model_Info");
/* The total size is rounded to the struct's alignment. The last count ends at 156 on x64, rounded
   to 160. On 32-bit Windows it ends at 96, and the struct is 8-aligned because of the double. On
   32-bit Linux it ends at 92, already a multiple of 4. */
IEEE_CIGRE_STATIC_ASSERT(sizeof(IEEE_Cigre_DLLInterface_Model_Info) ==
                             IEEE_CIGRE_LAYOUT(160, 96, 92),
                         "Model_Info");
/* Instance: three pointers end at 24 on x64 or 12 on 32-bit. Time takes the double's alignment,
   which gives 16 on Windows and 12 on Linux. */
IEEE_CIGRE_STATIC_ASSERT(offsetof(IEEE_Cigre_DLLInterface_Instance, Time) ==
                             IEEE_CIGRE_LAYOUT(24, 16, 12),
                         "Instance");
IEEE_CIGRE_STATIC_ASSERT(offsetof(IEEE_Cigre_DLLInterface_Instance, SimTool_EMT_RMS_Mode) ==
                             IEEE_CIGRE_LAYOUT(32, 24, 20),
                         "Instance");
/* After the one-byte mode, the pointer is padded to its alignment: 33 to 40 on x64, 25 to 28 on
   32-bit Windows and 21 to 24 on 32-bit Linux. */
IEEE_CIGRE_STATIC_ASSERT(offsetof(IEEE_Cigre_DLLInterface_Instance, LastErrorMessage) ==
                             IEEE_CIGRE_LAYOUT(40, 28, 24),
                         "Instance");
IEEE_CIGRE_STATIC_ASSERT(offsetof(IEEE_Cigre_DLLInterface_Instance, LastGeneralMessage) ==
                             IEEE_CIGRE_LAYOUT(48, 32, 28),
                         "Instance");
IEEE_CIGRE_STATIC_ASSERT(offsetof(IEEE_Cigre_DLLInterface_Instance, IntStates) ==
                             IEEE_CIGRE_LAYOUT(56, 36, 32),
                         "Instance");
IEEE_CIGRE_STATIC_ASSERT(offsetof(IEEE_Cigre_DLLInterface_Instance, FloatStates) ==
                             IEEE_CIGRE_LAYOUT(64, 40, 36),
                         "Instance");
IEEE_CIGRE_STATIC_ASSERT(offsetof(IEEE_Cigre_DLLInterface_Instance, DoubleStates) ==
                             IEEE_CIGRE_LAYOUT(72, 44, 40),
                         "Instance");
/* The struct ends after the DoubleStates pointer. That gives 80 on x64 and 48 on 32-bit Windows,
   since 44 + 4 is already a multiple of 8; on 32-bit Linux it gives 44. */
IEEE_CIGRE_STATIC_ASSERT(sizeof(IEEE_Cigre_DLLInterface_Instance) == IEEE_CIGRE_LAYOUT(80, 48, 44),
                         "Instance");
#endif

/* The eight exports, as a host resolves them by name. */
typedef const IEEE_Cigre_DLLInterface_Model_Info *(IEEE_CIGRE_CALL *Model_GetInfo_Function)(void);
/* Model_PrintInfo takes no argument. The six other exports share the instance-taking signature, so
   one type serves firstCall through terminate in the host's CigreModel. */
typedef int32_T(IEEE_CIGRE_CALL *Model_PrintInfo_Function)(void);
typedef int32_T(IEEE_CIGRE_CALL *Model_Instance_Function)(IEEE_Cigre_DLLInterface_Instance *);

#ifdef __cplusplus
}
#endif

/* NOLINTEND(readability-identifier-naming) */

#endif /* TARVELO_CIGRE_IEEE_CIGRE_INTERFACE_H */
