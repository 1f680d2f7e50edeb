#pragma once
// Registers the toolkit's resource pictures (":/wait.gif", ":/right.png", ":/error.png",
// ":/fork.png", ":/go-down.png", ":/go-up.png" and ":/img/Resources/..."), drawn at build time.
// Widgets that name them call it before they load them; calls after the first do nothing.
void initToolkitResources();
