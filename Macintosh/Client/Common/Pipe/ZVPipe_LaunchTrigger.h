#pragma once
// The launch trigger of the login controller: launchd (on Linux a systemd
// path unit) watches this file and starts the controller of the logged-in
// user whenever the file changes.

// The product path of the trigger file (before zvRootedPath).
inline constexpr char kPipe_LaunchTriggerFile[] = "/Library/Application Support/Zarvelin/login/zv_launch_loginctrl.txt";

// Creates the trigger file (mode 0664 whatever the umask, the folder's
// group when the folder is set-group-ID) when it is missing and sets its
// access and modification times to now. A symbolic link or anything but a
// regular file in its place is refused. False, with a trace, when the file
// cannot be made or touched. Traced through the Mac function tracer.
bool zvLaunchLoginController_LaunchD();
