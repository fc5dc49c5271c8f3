#pragma once
// Group names as the product names them, turned into this system's. The
// product gives administrators' folders and files the group "admin"; here
// the local administrators are the group "sudo", and a group that does not
// exist would make every such chown fail. Other names stand as they are.
#include <string>

std::string zvLocalGroupName(std::string const& productGroup);

// Whether the system's group of that name lists any member (the users
// polkit asks for a password when its rules name the group; with none it
// asks for root's).
bool zvGroupHasMembers(std::string const& localGroup);
