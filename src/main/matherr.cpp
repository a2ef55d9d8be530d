// The run time's math-error hook, silenced: the program does no floating-point maths, and the
// default handler's report (text for a console this GUI program does not have) would only bring
// its formatting code and texts into the exe.
#include <math.h>

#ifdef __MINGW32__
extern "C" int __cdecl _matherr(struct _exception* error) {
  (void)error;
  return 0;  // not handled: the function's own result and errno stand
}
#endif
