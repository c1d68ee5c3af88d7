// The program's entry: the framework's WinMain in the user's default language.
#include <windows.h>

#include "Application/MFCFrameworkAppBase.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand) {
  return VL::FrameworkWinMain(instance, previous, commandLine, showCommand, -1);
}
