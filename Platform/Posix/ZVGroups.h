#pragma once
// Group names as the product names them, turned into this system's. The
// product gives administrators' folders and files the group "admin"; here
// the local administrators are the group "sudo", and a group that does not
// exist would make every such chown fail. Other names stand as they are.
#include <string>

std::string zvLocalGroupName(std::string const& productGroup);
