# Install-time half of zandrel_vocrest_install_plugin: copies one plug-in library into its
# host search folder. In: zandrel_vocrest_plugin_file, zandrel_vocrest_plugin_system (under the
# prefix), zandrel_vocrest_plugin_user (under the home folder), zandrel_vocrest_user_plugins_default.
if(NOT DEFINED ZANDREL_VOCREST_USER_PLUGINS)
  set(ZANDREL_VOCREST_USER_PLUGINS "${zandrel_vocrest_user_plugins_default}")
endif()
if(ZANDREL_VOCREST_USER_PLUGINS)
  if("$ENV{HOME}" STREQUAL "")
    message(FATAL_ERROR "ZANDREL_VOCREST_USER_PLUGINS installs into the home folder, but HOME is not set")
  endif()
  set(zandrel_vocrest_plugin_folder "$ENV{HOME}/${zandrel_vocrest_plugin_user}")
else()
  set(zandrel_vocrest_plugin_folder "${CMAKE_INSTALL_PREFIX}/${zandrel_vocrest_plugin_system}")
endif()
file(INSTALL DESTINATION "${zandrel_vocrest_plugin_folder}" TYPE MODULE FILES "${zandrel_vocrest_plugin_file}")
