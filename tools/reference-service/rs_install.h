/* The reference service installs and removes itself with the service manager: this exe as its
 * own-process service RS_SERVICE_NAME (LocalSystem, started on demand), its command line naming
 * the program that it starts. Both print what they did, or why they failed. */
#ifndef RS_INSTALL_H
#define RS_INSTALL_H

#include <wchar.h>

/* Registers the service with `displayName`; `programPath` is made absolute and must exist.
 * 1 on success. */
int RsInstall(const wchar_t* programPath, const wchar_t* displayName);

/* Stops the service if it runs (waiting up to 10 s) and deletes it. 1 on success. */
int RsRemove(void);

#endif /* RS_INSTALL_H */
