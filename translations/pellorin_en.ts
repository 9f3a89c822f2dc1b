<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>pellorin::gui::AuthorizationWait</name>
    <message>
        <source>Waiting for permission to read the drive. Your desktop may ask for your password.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pellorin::gui::CCarveOptions</name>
    <message>
        <source>Folder on another drive for the recovered files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Destination Folder:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>From the file system, where it still knows them</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>By date taken and camera (2024-05-01_12-30-15_Canon-EOS-R6.jpg)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A file that starts where a deleted or live entry of the file system starts takes that entry&apos;s name and folder. Other files keep numbered names.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File names:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>More options</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Normally a file ends where its own structure says it ends. With this box checked every file runs on to the next file&apos;s header or its size limit, as older carvers did.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files the drive still shows are not recovered a second time: only the clusters its file system marks as free are searched.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When a photo&apos;s data breaks off, the search looks for the cluster where it goes on and writes the photo whole.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Also perform Thorough Scanning Algorithm Search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Whole sectors: end every file at the next header or its size limit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Free space only: skip the files the file system still lists</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rejoin photos that are stored in two pieces</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Numbered by type (%1)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pellorin::gui::CCarvePanel</name>
    <message>
        <source>Does not exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Containing Folder</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pellorin::gui::CCarveSearch</name>
    <message>
        <source>The destination folder was not created.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pellorin::gui::CDest_Path_Too_Long</name>
    <message>
        <source>Destination Path too long</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select destination folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Destination Path is too long.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Linux cannot save a file or folder on that long path.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files and Folders on long Path will be ignored.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move to PXT_Miscellaneous Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files and Folders having long destination path will be saved in “PXT_Miscellaneous” folder instead.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Browse another Path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can browse another location to save Files and Folders having long destination path. Rest of the recovered data will be saved to the same path as selected by you earlier.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do this for all next conflicts.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pellorin::gui::CDriveTreePanel</name>
    <message>
        <source>Show Logical Drives</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh List</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Image…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sector %1 of %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create Disk Image…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create Disk Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy the selected disk or partition into an image file once, then search the image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show All Disks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Also list the computer&apos;s internal disks</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pellorin::gui::CErrorReportDlg</name>
    <message>
        <source>Pellorin - Error Report</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error Code : </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Details : </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Contact support</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screenshot help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set clipboard data.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Information has been copied successfully.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please send this information to </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pellorin::gui::CImagingDlg</name>
    <message>
        <source>Create Disk Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copies %1 into an image file once, reading around its bad areas, with a GNU ddrescue map of what could be read. Every search can then run from the image instead of the card. Start again with the same file to continue.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About imaging</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image &amp;file:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Browse…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Browse for the image file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rescued</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unreadable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Still to try</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Position and phase</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read rate and time left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rescued:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unreadable:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Still to try:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Position:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rate:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Imaging result</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start imaging</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>S&amp;top</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop imaging</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disk images (*.img);;All files (*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose the image file first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Message</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continuing from the map beside the image.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Imaging…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>done</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rescued %1, unreadable %2, still to try %3</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pellorin::gui::CLogical_Drive_Select_Dlg</name>
    <message>
        <source>Pellorin</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You have selected the option to show ‘Logical Drives’. Pellorin has capabilities to recover data from ‘Logical Drives’ as well as from ‘Physical Drives’ of all type of USB storage media.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choosing to perform Recovery from ‘Physical Drives’ is helpful even if your storage has logical errors. For better performance and accuracy of recovery results, it is recommended that you should select your USB Drive Partition from the list of ‘Physical Drives’ to recover data from it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pellorin::gui::CMapStrip</name>
    <message>
        <source>Map of the medium</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pellorin::gui::CNoDevice</name>
    <message>
        <source>Pellorin</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No camera or USB mass storage device found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If your camera uses memory card as storage, connect Memory card of your Camera to your PC using USB Memory Card Reader. Or if you want to recover data from internal inbuilt storage of your camera, please enable ‘Mass Storage’ File Transfer mode </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When you connect your camera to PC in mass storage connection mode, your digital camera storage is detected as a removable drive in your file manager.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Retry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pellorin::gui::CPleaseWait</name>
    <message>
        <source>Pellorin</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pellorin::gui::CRangePanel</name>
    <message>
        <source>Min</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Max</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Sector</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>End Sector</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Min: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Max: </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pellorin::gui::CReplace</name>
    <message>
        <source>Replace File Confirmation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is already a file with the same name in destination path.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File :</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New File :</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Overwrite</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Replace the file in the destination path with this file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This file will be renamed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Skip</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This file will not be saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop or cancel the process of save recover data.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apply the answer to all the files</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pellorin::gui::CSaveMsg</name>
    <message>
        <source>Message</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please read this information carefully before selecting the Destination path to save the recovered data.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1. Please select only different drive to save the recovered data. Saving data in same drive/volume (from which you are trying to recover data) may cause overwriting and your data may be lost forever. </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2. You should have sufficient access rights on this computer to run the software on it and to write to the destination folder. (Only applicable, in case of such users who have multiple user accounts in same Computer).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>3. You should have sufficient free disk space in Destination Drive that you select to save the recovered data. </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose the destination folder</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pellorin::gui::CSavingDlg</name>
    <message>
        <source>Saving Files...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0 / 0 Bytes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File Name :</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File Path  :</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Recovered Current File : </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total Files Recovered : </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total Folders Recovered : </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid (not saved) Entries : </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Skip</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Leave the file being saved and go on with the next</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop saving</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 / %2 Bytes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>( Total selected recovered data to be saved : %1 Files, %2 Folders )</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do you want to stop saving?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Calculating Total Number of Files, Please Wait ...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total Files : </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total Folders : </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pellorin::gui::CScanPanel</name>
    <message>
        <source>Stopped.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Completed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cut short: the medium stopped answering.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pellorin::gui::CScanProgressInfo</name>
    <message>
        <source>Found %1 file%2: %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Found 0 files so far</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>time left: estimating...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pellorin::gui::CVantorDlg</name>
    <message>
        <source>Basic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Basic Search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deleted files and folders of an existing FAT12, FAT16, FAT32, exFAT or NTFS partition, with their names.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deep</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deep Search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Formatted or damaged partitions: rebuilds lost FAT12, FAT16, FAT32, exFAT or NTFS file systems.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Photo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Photo Search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Photos found by their signatures, whatever happened to the file system.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Video</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Video Search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Video clips found by their signatures.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signature</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Raw Search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Other file types found by their signatures.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pellorin</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recover photos, videos and files from memory cards, cameras and USB drives.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About Us</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Need Help on these Search Types?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Contact Us</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Error Log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screen display change detect.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can&apos;t register device notification: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About Pellorin</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;b&gt;Pellorin&lt;/b&gt; %1&lt;br&gt;&lt;br&gt;Recovers lost and deleted photos, videos and files from memory cards, cameras and USB drives. It only reads the source medium and never writes to it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;p&gt;Start with Basic Search when the card still shows its partition. Use Deep Search after formatting, and the signature searches when nothing else finds your files.&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write to us at %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send E-mail</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No error has been logged yet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Disks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Partition Manager</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open GParted</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pellorin::gui::EngineHooks</name>
    <message>
        <source>No folders were found on the selected partition. Deep Search may find the folders of a lost file system there, and Photo Search your photos by their contents.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%llu folders recovered.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No lost %s file system was found in the selected range. Photo Search may still find your photos by their contents.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Counting the recovered folders and files...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The search was stopped before any file was found. No folders were left behind in the destination.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No files were found in the selected range. Nothing was written, and the empty folders made for the search were removed again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%llu files recovered into %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No file was found before the medium stopped answering. No folders were left behind in the destination.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 folder recovered.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Found %zu %s file system%s: %zu folder%s and %zu file%s recovered.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pellorin::gui::FoundFileModel</name>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Sector</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pellorin::gui::GuiJobReporter</name>
    <message>
        <source>Problem occur.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pellorin::gui::Open_Export_Folder</name>
    <message>
        <source>Message</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Containing Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close this message</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close this message without opening the folder</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pellorin::gui::ResultListModel</name>
    <message>
        <source>Deleted folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deleted file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (cannot be saved whole)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pellorin::gui::ResultTreeModel</name>
    <message>
        <source>Deleted folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folders</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pellorin::gui::texts</name>
    <message>
        <source>Message</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pellorin</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Selected drive may not available for recovery. Please check drive is properly connected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do you want to stop searching?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do you want to exit from Pellorin?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The value of Ǝnd Sector’ cannot be less than or equal to the ‘Start Sector’ of the Drive.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter the ‘Start Sector’ of the Drive.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>First you need to select Physical or Logical Drive from the Tree, which you want to recover.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disk scanning process is in progress.

You can refresh the list of Drives only before starting the scanning process.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disk scanning process is still going on.

Please allow the scanning process to be completed or you can also cancel the scanning by clicking on ‘Stop’ button.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select the Drive (from which you want to recover data) from the List of available Physical or Logical Drives in the left Panel. In case of Deleted or missing Partitions, click on &apos;Search More Partitions&apos; button to find lost drives. Select the Drive and click &apos;Next&apos; Button to continue...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
Select Files and Folders from left Panel Directories Tree or right Panel List and Click on &apos;Save Data&apos; button to save recovered Files and Folders.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To view the recovered Data, please click on &apos;Open Containing Folder&apos; button. Or Click on 讬k’ Button to select another disk for recovery.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can stop searching Files and Folders by clicking on &apos;Stop Search&apos; button. However, it is strongly recommended that you should allow the software to complete the searching Process.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To stop saving Data press &apos;Stop&apos; button or Please wait for the process to be completed. It is strongly recommended that you should allow the software to complete the saving of Data.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading required information. Please wait...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Computer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Physical Drives</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Logical Drives</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disk Images</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can change the range of sectors for recovery by moving the edges of slider:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search More Partitions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop Searching Partitions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No physical storage area found in Disk(Disk - %d).

If you have connected your storage using any usb hub or extension, check storage connections or connect the storage media directly to your computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recovery is completed in %s Mode, use other search mode to recover your data.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recovery is stopped in %s Mode, use other search mode to recover your data.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select file system type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s is not available yet in this version of Pellorin. The drive tree, range and options can be prepared, but no scan runs.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pellorin is not allowed to read %s.

Reading a card or USB drive directly needs administrator rights, which Pellorin asks of the system&apos;s disk service (UDisks2): it is not installed, or the authorization was refused. Install udisks2 and allow the request when the desktop asks, or ask your administrator to add your user to the Ǎisk” group and log in again. Disk images can be opened without special rights.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No file manager answered, so the folder could not be shown. The recovered files are in:
%s</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
