<?php
// The receiving end of the upload tests, as a study's web server runs it: the file of the form field
// "uploaded" is kept under its own name in the folder UPLOAD_DIR names, and the answer says YES.
$f = $_FILES['uploaded'] ?? null;
if ($f === null || $f['error'] !== UPLOAD_ERR_OK) {
    echo "NO";
    exit;
}
$name = basename($f['name']);
if (!move_uploaded_file($f['tmp_name'], getenv('UPLOAD_DIR') . '/' . $name)) {
    echo "NO";
    exit;
}
echo "YES " . $name;
