/* reference-service.exe: a Windows service that asks the signed-in user for an identity through
 * the program, built on the client library alone (see README.md).
 *
 *   reference-service.exe install PROGRAM DISPLAY-NAME   registers the service
 *   reference-service.exe remove                         stops and deletes it
 *   reference-service.exe run PROGRAM                    the service manager's command line
 *
 * Exit code 0 on success, 1 on failure, 2 for a bad command line. */
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

#include "rs_install.h"
#include "rs_service.h"

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && wcscmp(argv[1], L"install") == 0) return RsInstall(argv[2], argv[3]) ? 0 : 1;
  if (argc == 2 && wcscmp(argv[1], L"remove") == 0) return RsRemove() ? 0 : 1;
  if (argc == 3 && wcscmp(argv[1], L"run") == 0) return RsServiceRun(argv[2]) ? 0 : 1;
  fwprintf(stderr, L"usage: reference-service.exe install PROGRAM DISPLAY-NAME | remove | run PROGRAM\n");
  return 2;
}
