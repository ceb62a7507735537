/*
 * The in-process Zelvar machine: the C interface of libzelvarmono.so.
 *
 * A client loads the library by name, resolves the entry points below with dlsym, fills a
 * settings record and creates the machine. One machine exists per process. Every text crosses
 * the boundary as a byte string with a 16-bit length prefix (at most 32768 bytes); bytes are
 * never transcoded.
 *
 * Sequence:
 *   ZelvarMonoSettings s;  memset(&s, 0, sizeof s);
 *   s.Size = sizeof s;  s.Version = ZELVAR_MONO_SETTINGS_VERSION;
 *   GetDefaultSettingsVM(&s);                      defaults for every field it knows
 *   ...set DataDirectory, NameSpace, the output callbacks...
 *   CreateZelvarMonoVM(&s);                        0: created
 *   EvaluateZelvarMonoVM / ExecuteZelvarMonoVM / SetParameterZelvarMonoVM ...
 *   FreeZelvarMonoVM();
 *
 * Output of the machine's principal device (WRITE and friends) goes through the callbacks, on
 * the thread that called into the machine, while the call runs.
 */
#ifndef ZELVAR_MONO_API_H
#define ZELVAR_MONO_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZELVAR_MONO_SETTINGS_VERSION 1u
#define ZELVAR_MONO_MAX_STRING 32768
#define ZELVAR_MONO_PATH_SIZE 4096
#define ZELVAR_MONO_NAME_SIZE 256

/* Results of CreateZelvarMonoVM. */
#define ZELVAR_MONO_OK 0
#define ZELVAR_MONO_ALREADY_CREATED 1

typedef struct ZelvarMonoString {
  uint16_t Length;
  unsigned char Data[ZELVAR_MONO_MAX_STRING];
} ZelvarMonoString;

/* Counted text written by the machine (one WRITE argument, one wo^%srv item). */
typedef void (*ZelvarMonoTextProc)(const unsigned char* text, int count);
/* One character (WRITE *n). */
typedef void (*ZelvarMonoCharProc)(int code);
/* The "!" format control. */
typedef void (*ZelvarMonoNewLineProc)(void);
/* The "?n" format control, as a number of tab characters. */
typedef void (*ZelvarMonoTabProc)(int count);
/* Asked between commands: non-zero interrupts the running command. */
typedef int (*ZelvarMonoBreakProc)(void);

typedef struct ZelvarMonoSettings {
  uint32_t Size;     /* sizeof(ZelvarMonoSettings) as the caller was built with */
  uint32_t Version;  /* ZELVAR_MONO_SETTINGS_VERSION */
  char DataDirectory[ZELVAR_MONO_PATH_SIZE]; /* NUL-terminated; the store of the machine */
  char NameSpace[ZELVAR_MONO_NAME_SIZE];     /* NUL-terminated; the namespace to start in */
  ZelvarMonoTextProc WriteText;
  ZelvarMonoCharProc WriteChar;
  ZelvarMonoNewLineProc WriteNewLine;
  ZelvarMonoTabProc WriteTab;
  ZelvarMonoBreakProc CheckBreak;
} ZelvarMonoSettings;

/* Fills the defaults. 0 on success; non-zero when Size or Version is not supported. */
typedef int (*GetDefaultSettingsVMProc)(ZelvarMonoSettings* settings);
/* 0: created; ZELVAR_MONO_ALREADY_CREATED; any other value: failed. */
typedef int (*CreateZelvarMonoVMProc)(const ZelvarMonoSettings* settings);
typedef void (*FreeZelvarMonoVMProc)(void);
/* Evaluate an M expression / execute one M command line. 0 when it ran; non-zero when it
 * ended with an M error, whose text ("<UNDEFINED>x+1^R *a") is then the result. */
typedef int (*EvaluateZelvarMonoVMProc)(const ZelvarMonoString* expression, ZelvarMonoString* result);
typedef int (*ExecuteZelvarMonoVMProc)(const ZelvarMonoString* commandLine, ZelvarMonoString* result);
/* Sets a parameter of the machine ("%1", "%2"), a local seen by later commands. 0 on success. */
typedef int (*SetParameterZelvarMonoVMProc)(const char* name, const ZelvarMonoString* value);

int GetDefaultSettingsVM(ZelvarMonoSettings* settings);
int CreateZelvarMonoVM(const ZelvarMonoSettings* settings);
void FreeZelvarMonoVM(void);
int EvaluateZelvarMonoVM(const ZelvarMonoString* expression, ZelvarMonoString* result);
int ExecuteZelvarMonoVM(const ZelvarMonoString* commandLine, ZelvarMonoString* result);
int SetParameterZelvarMonoVM(const char* name, const ZelvarMonoString* value);

#ifdef __cplusplus
}
#endif

#endif /* ZELVAR_MONO_API_H */
