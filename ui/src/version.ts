// Shown in the sidebar and the about dialog; the back end's package version.
export const versionText = "0.1.0-beta.2";
