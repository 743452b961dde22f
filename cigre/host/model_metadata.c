/* Reading, printing and checking an IEEE/CIGRE model's Model_Info. */
#include "model_metadata.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The shortest decimal that reads back as the same double (0.05, not
 * 0.050000000000000003): what a person reads, with nothing lost. */
static const char *Shortest(double value, char *text, size_t size) {
  /* Tries 1 to 17 significant digits and stops at the first text that parses back to the exact
     double; 17 digits always suffice. For example, 0.05 stops at one digit, while 0.1 + 0.2 needs
     all 17 (0.30000000000000004). A NaN never compares equal to itself, so value != value ends the
     loop at the first try. */
  for (int digits = 1; digits <= 17; ++digits) {
    snprintf(text, size, "%.*g", digits, value);
    if (strtod(text, NULL) == value || value != value) break;
  }
  return text;
}

/* Measures a type's alignment as the padding the compiler puts after a single char before a member
   of that type. On 32-bit Linux this gives 4 for real64_T, and on 32-bit Windows it gives 8. */
#define ALIGNMENT_OF(type) \
  offsetof(                \
      struct {             \
        char c;            \
        type value;        \
      },                   \
      value)

/* Maps each interface type to its element size and writes the alignment through the pointer; a
   c_string counts as one pointer. Values outside the enum fall out of the switch and give size 0
   with alignment 1, which CheckCigreModelMetadata reports as an unknown port type. */
size_t CigreDataTypeSize(enum IEEE_Cigre_DLLInterface_DataType type, size_t *alignment) {
  switch (type) {
    case IEEE_Cigre_DLLInterface_DataType_char_T:
    case IEEE_Cigre_DLLInterface_DataType_int8_T:
    case IEEE_Cigre_DLLInterface_DataType_uint8_T: *alignment = 1; return 1;
    case IEEE_Cigre_DLLInterface_DataType_int16_T:
    case IEEE_Cigre_DLLInterface_DataType_uint16_T: *alignment = ALIGNMENT_OF(int16_T); return 2;
    case IEEE_Cigre_DLLInterface_DataType_int32_T:
    case IEEE_Cigre_DLLInterface_DataType_uint32_T: *alignment = ALIGNMENT_OF(int32_T); return 4;
    case IEEE_Cigre_DLLInterface_DataType_real32_T: *alignment = ALIGNMENT_OF(real32_T); return 4;
    case IEEE_Cigre_DLLInterface_DataType_real64_T: *alignment = ALIGNMENT_OF(real64_T); return 8;
    case IEEE_Cigre_DLLInterface_DataType_c_string_T:
      *alignment = ALIGNMENT_OF(const char *);
      return sizeof(const char *);
  }
  *alignment = 1;
  return 0;
}

/* A parameter's default, read as its DataType says. */
double CigreParameterDefault(const IEEE_Cigre_DLLInterface_Parameter *p) {
  switch (p->DataType) {
    case IEEE_Cigre_DLLInterface_DataType_real64_T: return p->DefaultValue.Real64_Val;
    /* A real32 value widens to double exactly, so a real32 0.1 shows as 0.10000000149011612, which
       is the float's own value, not 0.1. */
    case IEEE_Cigre_DLLInterface_DataType_real32_T: return p->DefaultValue.Real32_Val;
    case IEEE_Cigre_DLLInterface_DataType_int32_T: return p->DefaultValue.Int32_Val;
    /* Only the three numeric types are read; every other type gives NaN, which then fails the
       ordering test in CheckCigreModelMetadata. */
    default: return NAN;
  }
}

/* Uses the same dispatch as the default but reads MinValue, whose union has no string pointer
   member. */
double CigreParameterMinimum(const IEEE_Cigre_DLLInterface_Parameter *p) {
  switch (p->DataType) {
    case IEEE_Cigre_DLLInterface_DataType_real64_T: return p->MinValue.Real64_Val;
    case IEEE_Cigre_DLLInterface_DataType_real32_T: return p->MinValue.Real32_Val;
    case IEEE_Cigre_DLLInterface_DataType_int32_T: return p->MinValue.Int32_Val;
    default: return NAN;
  }
}

double CigreParameterMaximum(const IEEE_Cigre_DLLInterface_Parameter *p) {
  switch (p->DataType) {
    case IEEE_Cigre_DLLInterface_DataType_real64_T: return p->MaxValue.Real64_Val;
    case IEEE_Cigre_DLLInterface_DataType_real32_T: return p->MaxValue.Real32_Val;
    case IEEE_Cigre_DLLInterface_DataType_int32_T: return p->MaxValue.Int32_Val;
    default: return NAN;
  }
}

/* Lets optional strings pass through printf's %s without handing it a null pointer. */
const char *CigreText(const char *text) { return text != NULL ? text : "(null)"; }

void PrintCigreModelInfo(const IEEE_Cigre_DLLInterface_Model_Info *info) {
  /* The four version bytes print as a dotted quad, each widened to unsigned for %u. */
  const uint8_T *v = info->DLLInterfaceVersion;
  printf("Model:           %s %s\n", CigreText(info->ModelName), CigreText(info->ModelVersion));
  printf("Description:     %s\n", CigreText(info->ModelDescription));
  printf("Information:     %s\n", CigreText(info->GeneralInformation));
  printf("Created:         %s by %s\n", CigreText(info->ModelCreated),
         CigreText(info->ModelCreator));
  printf("Last modified:   %s by %s: %s\n", CigreText(info->ModelLastModifiedDate),
         CigreText(info->ModelLastModifiedBy), CigreText(info->ModelModifiedComment));
  printf("History:         %s\n", CigreText(info->ModelModifiedHistory));
  printf("Interface:       IEEE/CIGRE DLL %u.%u.%u.%u\n", v[0], v[1], v[2], v[3]);
  char step[32];
  printf("Sample time:     %s s\n", Shortest(info->FixedStepBaseSampleTime, step, sizeof step));
  /* Any mode other than 1, 2 and 3, including the zero of an unset field, prints as unset. */
  printf("Mode:            %s\n", info->EMT_RMS_Mode == 1   ? "EMT"
                                  : info->EMT_RMS_Mode == 2 ? "RMS"
                                  : info->EMT_RMS_Mode == 3 ? "EMT and RMS"
                                                            : "unset");
  printf("States:          %d int32, %d float, %d double\n", (int)info->NumIntStates,
         (int)info->NumFloatStates, (int)info->NumDoubleStates);
  printf("\nInputs (%d):\n", (int)info->NumInputPorts);
  for (int k = 0; k < info->NumInputPorts; ++k) {
    const IEEE_Cigre_DLLInterface_Signal *s = &info->InputPortsInfo[k];
    /* Width is the element count and prints as xN, so a scalar shows x1. */
    printf("  %2d %-26s [%s] x%d  %s\n", k, s->Name, CigreText(s->Unit), (int)s->Width,
           CigreText(s->Description));
  }
  printf("\nOutputs (%d):\n", (int)info->NumOutputPorts);
  for (int k = 0; k < info->NumOutputPorts; ++k) {
    const IEEE_Cigre_DLLInterface_Signal *s = &info->OutputPortsInfo[k];
    printf("  %2d %-26s [%s] x%d  %s\n", k, s->Name, CigreText(s->Unit), (int)s->Width,
           CigreText(s->Description));
  }
  printf("\nParameters (%d):\n", (int)info->NumParameters);
  for (int k = 0; k < info->NumParameters; ++k) {
    const IEEE_Cigre_DLLInterface_Parameter *p = &info->ParametersInfo[k];
    /* Each number needs its own buffer because all three Shortest calls are evaluated as arguments
       of the same printf. */
    char low[32], standard[32], high[32];
    printf("  %2d %-24s %-18s [%s] default %s, range [%s, %s]%s\n", k, p->Name,
           CigreText(p->GroupName), CigreText(p->Unit),
           Shortest(CigreParameterDefault(p), standard, sizeof standard),
           Shortest(CigreParameterMinimum(p), low, sizeof low),
           Shortest(CigreParameterMaximum(p), high, sizeof high),
           p->FixedValue ? ", fixed after t = 0" : "");
  }
}

/* Markdown tables of the ports and parameters, for the documentation. */
void PrintCigreModelMarkdown(const IEEE_Cigre_DLLInterface_Model_Info *info) {
  /* Inputs and outputs share one table layout, so they are walked as two entries of parallel
     arrays indexed by t. */
  const char *titles[2] = {"Inputs", "Outputs"};
  const IEEE_Cigre_DLLInterface_Signal *ports[2] = {info->InputPortsInfo, info->OutputPortsInfo};
  const int counts[2] = {info->NumInputPorts, info->NumOutputPorts};
  for (int t = 0; t < 2; ++t) {
    printf("%s:\n\n| # | Name | Unit | Description |\n|---|---|---|---|\n", titles[t]);
    for (int k = 0; k < counts[t]; ++k) {
      printf("| %d | `%s` | %s | %s |\n", k, ports[t][k].Name, ports[t][k].Unit,
             ports[t][k].Description);
    }
    printf("\n");
  }
  printf(
      "Parameters:\n\n| # | Name | Group | Unit | Default | Minimum | Maximum | Fixed | "
      "Description |\n"
      "|---|---|---|---|---|---|---|---|---|\n");
  for (int k = 0; k < info->NumParameters; ++k) {
    const IEEE_Cigre_DLLInterface_Parameter *p = &info->ParametersInfo[k];
    char low[32], standard[32], high[32];
    printf("| %d | `%s` | %s | %s | %s | %s | %s | %s | %s |\n", k, p->Name, p->GroupName, p->Unit,
           Shortest(CigreParameterDefault(p), standard, sizeof standard),
           Shortest(CigreParameterMinimum(p), low, sizeof low),
           Shortest(CigreParameterMaximum(p), high, sizeof high), p->FixedValue ? "yes" : "no",
           p->Description);
  }
}

/* Accepts ASCII letters, digits and underscore, with no leading digit; NULL and the empty string
   fail on the first character. The loop rechecks the first character, which already passed the
   earlier test. */
static int IsIdentifier(const char *name) {
  if (name == NULL || !((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z') ||
                        name[0] == '_')) {
    return 0;
  }
  for (const char *c = name; *c != '\0'; ++c) {
    if (!((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') ||
          *c == '_')) {
      return 0;
    }
  }
  return 1;
}

/* Reports each name that is not an identifier and each repeat of an earlier name, and returns 0 if
   either was found. Repeats are found by comparing against every earlier entry, so three equal
   names give three messages (pairs 1-0, 2-0 and 2-1). An invalid name skips the comparison, and
   null earlier entries are passed over. */
static int CheckNames(const char *kind, const char *const *names, int count) {
  int ok = 1;
  for (int k = 0; k < count; ++k) {
    if (!IsIdentifier(names[k])) {
      printf("FAIL: %s %d name '%s' is not a C identifier\n", kind, k, CigreText(names[k]));
      ok = 0;
      continue;
    }
    for (int j = 0; j < k; ++j) {
      if (names[j] != NULL && strcmp(names[j], names[k]) == 0) {
        printf("FAIL: %s name '%s' is used twice\n", kind, names[k]);
        ok = 0;
      }
    }
  }
  return ok;
}

/* The fact sheet's sanity rules: valid and unique names, minimum <= default
 * <= maximum, a sample time above zero, the EMT mode set, strings present. */
int CheckCigreModelMetadata(const IEEE_Cigre_DLLInterface_Model_Info *info) {
  int ok = 1;
  /* Holds the ten descriptive strings; a failure message names one by its index in this list, from
     0 for ModelName to 9 for ModelModifiedHistory. */
  const char *strings[] = {info->ModelName,
                           info->ModelVersion,
                           info->ModelDescription,
                           info->GeneralInformation,
                           info->ModelCreated,
                           info->ModelCreator,
                           info->ModelLastModifiedDate,
                           info->ModelLastModifiedBy,
                           info->ModelModifiedComment,
                           info->ModelModifiedHistory};
  for (size_t k = 0; k < sizeof strings / sizeof strings[0]; ++k) {
    if (strings[k] == NULL || strings[k][0] == '\0') {
      printf("FAIL: descriptive string %zu of Model_Info is empty\n", k);
      ok = 0;
    }
  }
  /* Written as a negated greater-than so that a NaN sample time fails too. */
  if (!(info->FixedStepBaseSampleTime > 0.0)) {
    printf("FAIL: FixedStepBaseSampleTime %g is not above zero\n", info->FixedStepBaseSampleTime);
    ok = 0;
  }
  /* Mode 2 (RMS only) fails, as does any value outside 1 to 3. */
  if (info->EMT_RMS_Mode != 1 && info->EMT_RMS_Mode != 3) {
    printf("FAIL: EMT_RMS_Mode %u does not include EMT\n", info->EMT_RMS_Mode);
    ok = 0;
  }
  if (info->NumIntStates < 0 || info->NumFloatStates < 0 || info->NumDoubleStates < 0) {
    printf("FAIL: a state count is negative\n");
    ok = 0;
  }
  const IEEE_Cigre_DLLInterface_Signal *ports[2] = {info->InputPortsInfo, info->OutputPortsInfo};
  const int counts[2] = {info->NumInputPorts, info->NumOutputPorts};
  const char *kinds[2] = {"input", "output"};
  for (int t = 0; t < 2; ++t) {
    /* Allocates one slot more than the port count so the request is never zero bytes. The names
       are collected here for CheckNames, which runs after the per-port tests. */
    const char **names = (const char **)calloc((size_t)counts[t] + 1, sizeof(char *));
    for (int k = 0; k < counts[t]; ++k) {
      names[k] = ports[t][k].Name;
      size_t alignment;
      /* Fails a type that CigreDataTypeSize does not know (size 0) or a width below 1; the
         alignment is required by the call but not used here. */
      if (CigreDataTypeSize(ports[t][k].DataType, &alignment) == 0 || ports[t][k].Width < 1) {
        printf("FAIL: %s %s has data type %d, width %d\n", kinds[t], CigreText(names[k]),
               (int)ports[t][k].DataType, (int)ports[t][k].Width);
        ok = 0;
      }
      if (ports[t][k].Unit == NULL || ports[t][k].Description == NULL) {
        printf("FAIL: %s %s lacks a unit or description\n", kinds[t], CigreText(names[k]));
        ok = 0;
      }
    }
    /* The &= keeps ok at 0 once any earlier rule has failed. */
    ok &= CheckNames(kinds[t], names, counts[t]);
    free(names);
  }
  const char **names = (const char **)calloc((size_t)info->NumParameters + 1, sizeof(char *));
  for (int k = 0; k < info->NumParameters; ++k) {
    const IEEE_Cigre_DLLInterface_Parameter *p = &info->ParametersInfo[k];
    names[k] = p->Name;
    const double low = CigreParameterMinimum(p), value = CigreParameterDefault(p),
                 high = CigreParameterMaximum(p);
    /* Negated so that any NaN fails. A parameter whose type is not real64, real32 or int32 reads
       NaN for all three values and is reported here. Minimum 0, default 5 and maximum 1 also fail. */
    if (!(low <= value && value <= high)) {
      printf("FAIL: parameter %s: minimum %.17g, default %.17g, maximum %.17g out of order\n",
             CigreText(p->Name), low, value, high);
      ok = 0;
    }
    /* FixedValue is a flag, so only 0 and 1 pass. */
    if (p->FixedValue != 0 && p->FixedValue != 1) {
      printf("FAIL: parameter %s: FixedValue %d\n", CigreText(p->Name), (int)p->FixedValue);
      ok = 0;
    }
  }
  ok &= CheckNames("parameter", names, info->NumParameters);
  free(names);
  /* The summary line prints whether or not a rule failed; the return value carries the verdict. */
  printf("%s: %d inputs, %d outputs, %d parameters, step %g s, %s\n", CigreText(info->ModelName),
         (int)info->NumInputPorts, (int)info->NumOutputPorts, (int)info->NumParameters,
         info->FixedStepBaseSampleTime, ok ? "metadata sound" : "metadata FAULTY");
  return ok;
}
