<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>DeviceSession</name>
    <message>
        <source>Main controller Firmware mis-match!,please update you firmware!</source>
        <translation>主控固件版本不匹配，请升级固件！</translation>
    </message>
    <message>
        <source>Main controller Firmware mis-match!</source>
        <translation>主控固件版本不匹配！</translation>
    </message>
    <message>
        <source>The main controller must be upgraded !</source>
        <translation>必须升级主控！</translation>
    </message>
    <message>
        <source>The CMU must be upgraded !</source>
        <translation>必须升级 CMU！</translation>
    </message>
    <message>
        <source>The IMU must be upgraded !</source>
        <translation>必须升级 IMU！</translation>
    </message>
    <message>
        <source> Reset OK.  </source>
        <translation> 恢复成功。  </translation>
    </message>
    <message>
        <source>Reset failure,please check the connection!  </source>
        <translation>恢复失败，请检查连接！  </translation>
    </message>
</context>
<context>
    <name>DropArea</name>
    <message>
        <source>&lt;drop content&gt;</source>
        <translation>&lt;拖放内容&gt;</translation>
    </message>
    <message>
        <source>Cannot display data</source>
        <translation>无法显示该数据</translation>
    </message>
    <message>
        <source>&lt;drag Hex in here&gt;</source>
        <translation>&lt;将 Hex 文件拖到这里&gt;</translation>
    </message>
</context>
<context>
    <name>MainStatusBar</name>
    <message>
        <source>Gimbal connection</source>
        <translation>云台连接</translation>
    </message>
    <message>
        <source>Data traffic</source>
        <translation>数据通信</translation>
    </message>
    <message>
        <source>MODE:</source>
        <translation>模式：</translation>
    </message>
    <message>
        <source>N/A</source>
        <translation>无</translation>
    </message>
    <message>
        <source>MC OUTPUT:</source>
        <translation>主控输出：</translation>
    </message>
    <message>
        <source>ON</source>
        <translation>开</translation>
    </message>
    <message>
        <source>Click here for details</source>
        <translation>点击查看详情</translation>
    </message>
    <message>
        <source>OFF</source>
        <translation>关</translation>
    </message>
    <message>
        <source>Why is no gimbal connected?</source>
        <translation>为什么没有连接到云台？</translation>
    </message>
    <message>
        <source>Save support report…</source>
        <translation>保存支持报告…</translation>
    </message>
    <message>
        <source>One file with what support needs to help: versions, log and traffic</source>
        <translation>一个文件包含技术支持所需的全部信息：版本、日志和通信记录</translation>
    </message>
</context>
<context>
    <name>MainTitleBar</name>
    <message>
        <source>Assistant</source>
        <translation>调参助手</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>最小化</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
</context>
<context>
    <name>OnlineCoordinator</name>
    <message>
        <source>Error[%1]</source>
        <translation>错误[%1]</translation>
    </message>
    <message>
        <source>None</source>
        <translation>无</translation>
    </message>
    <message>
        <source>No newsletter!</source>
        <translation>暂无公告！</translation>
    </message>
</context>
<context>
    <name>Startup</name>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Current version of application has been disabled,Please download the latest version!</source>
        <translation>当前版本的程序已被停用，请下载最新版本！</translation>
    </message>
</context>
<context>
    <name>TabStrip</name>
    <message>
        <source>Previous tabs</source>
        <translation>上一组标签</translation>
    </message>
    <message>
        <source>Next tabs</source>
        <translation>下一组标签</translation>
    </message>
</context>
<context>
    <name>VexSwitchBox</name>
    <message>
        <source>ON</source>
        <translation>开</translation>
    </message>
    <message>
        <source>OFF</source>
        <translation>关</translation>
    </message>
</context>
<context>
    <name>WebPane</name>
    <message>
        <source>This page opens in your web browser: &lt;a href=&quot;%1&quot;&gt;%1&lt;/a&gt;</source>
        <translation>此页面将在浏览器中打开：&lt;a href=&quot;%1&quot;&gt;%1&lt;/a&gt;</translation>
    </message>
    <message>
        <source>This page cannot be shown.</source>
        <translation>无法显示此页面。</translation>
    </message>
</context>
<context>
    <name>newsletter</name>
    <message>
        <source>Announcements</source>
        <translation>公告</translation>
    </message>
    <message>
        <source>Refreshing, please wait...</source>
        <translation>正在刷新，请稍候...</translation>
    </message>
    <message>
        <source>Don&apos;t show again</source>
        <translation>不再显示</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>qDebugModeCheckDlg</name>
    <message>
        <source>Test Firmware</source>
        <translation>测试固件</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>用户名</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>User name can not be null</source>
        <translation>用户名不能为空</translation>
    </message>
    <message>
        <source>Password can not be null</source>
        <translation>密码不能为空</translation>
    </message>
</context>
<context>
    <name>qInfoPage</name>
    <message>
        <source>User Info</source>
        <translation>用户信息</translation>
    </message>
    <message>
        <source>Current Login User:</source>
        <translation>当前登录用户：</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>newsletter</source>
        <translation>公告</translation>
    </message>
    <message>
        <source>Software Info</source>
        <translation>软件信息</translation>
    </message>
    <message>
        <source>Curren version:</source>
        <translation>当前版本：</translation>
    </message>
    <message>
        <source>Check Update</source>
        <translation>检查更新</translation>
    </message>
    <message>
        <source>Latest Version</source>
        <translation>最新版本</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot; style=&quot;font-size:11px; color:#808080;&quot;&gt;KT9 Assistant: settings, firmware and help for the KT9 gimbal.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot; style=&quot;font-size:11px; color:#808080;&quot;&gt;KT9 调参助手：KT9 云台的设置、固件与帮助。&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>No updates</source>
        <translation>没有更新</translation>
    </message>
    <message>
        <source>Network error,please check you connection to the internet and restart the application! </source>
        <translation>网络错误，请检查网络连接后重新启动程序！ </translation>
    </message>
    <message>
        <source>Change User</source>
        <translation>切换用户</translation>
    </message>
    <message>
        <source>Please login first! </source>
        <translation>请先登录！ </translation>
    </message>
    <message>
        <source>New version:</source>
        <translation>新版本：</translation>
    </message>
    <message>
        <source>OnLine Help</source>
        <translation>在线帮助</translation>
    </message>
    <message>
        <source>Latest Firmware:</source>
        <translation>最新固件：</translation>
    </message>
    <message>
        <source>Matching software:</source>
        <translation>匹配软件：</translation>
    </message>
    <message>
        <source>Device Info</source>
        <translation>设备信息</translation>
    </message>
    <message>
        <source>Serial Number:</source>
        <translation>序列号：</translation>
    </message>
</context>
<context>
    <name>qInternalPage</name>
    <message>
        <source>Type a command identifier (hexadecimal) first.</source>
        <translation>请先输入命令标识（十六进制）。</translation>
    </message>
</context>
<context>
    <name>qLogin</name>
    <message>
        <source>User Login</source>
        <translation>用户登录</translation>
    </message>
    <message>
        <source>Remember Me</source>
        <translation>记住我</translation>
    </message>
    <message>
        <source>Register</source>
        <translation>注册</translation>
    </message>
    <message>
        <source>Forgot?</source>
        <translation>忘记密码？</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>邮箱</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>User name or password does not match!</source>
        <translation>用户名或密码不匹配！</translation>
    </message>
    <message>
        <source>Network error, can not connect to the server!</source>
        <translation>网络错误，无法连接服务器！</translation>
    </message>
    <message>
        <source>Accounts need to activate,please check you mailbox and activate it!</source>
        <translation>账户需要激活，请查收邮件并激活！</translation>
    </message>
    <message>
        <source>Server is busy, please try again later!</source>
        <translation>服务器忙，请稍后再试！</translation>
    </message>
    <message>
        <source>Undefined error message:%1</source>
        <translation>未定义的错误信息：%1</translation>
    </message>
    <message>
        <source>Please input your E-mail!</source>
        <translation>请输入邮箱！</translation>
    </message>
    <message>
        <source>Please input your password!</source>
        <translation>请输入密码！</translation>
    </message>
    <message>
        <source>Error:</source>
        <translation>错误：</translation>
    </message>
</context>
<context>
    <name>qMainFrame</name>
    <message>
        <source>N/A</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Network error,please check you connection to the internet and restart the application! </source>
        <translation>网络错误，请检查网络连接后重新启动程序！ </translation>
    </message>
    <message>
        <source>Connection failure! Please make sure the COM-port is not occupied by other applications and re-plug in.</source>
        <translation>连接失败！请确认串口未被其他程序占用，然后重新插拔设备。</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Failsafe</source>
        <translation>失控保护</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>手动</translation>
    </message>
    <message>
        <source>GPS Cruise</source>
        <translation>GPS 巡航</translation>
    </message>
    <message>
        <source>GPS Atti.</source>
        <translation>GPS 姿态</translation>
    </message>
    <message>
        <source>Atti.</source>
        <translation>姿态</translation>
    </message>
    <message>
        <source>UNKnown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>Current version of software has been disabled,Please download the latest version!</source>
        <translation>当前版本的软件已被停用，请下载最新版本！</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>Please restart the application!</source>
        <translation>请重新启动程序！</translation>
    </message>
    <message>
        <source>Why is no gimbal connected?</source>
        <translation>为什么没有连接到云台？</translation>
    </message>
    <message>
        <source>Save support report</source>
        <translation>保存支持报告</translation>
    </message>
    <message>
        <source>Zip archives (*.zip)</source>
        <translation>Zip 压缩包 (*.zip)</translation>
    </message>
    <message>
        <source>The support report could not be saved: %1</source>
        <translation>无法保存支持报告：%1</translation>
    </message>
    <message>
        <source>Support report saved: %1</source>
        <translation>支持报告已保存：%1</translation>
    </message>
</context>
<context>
    <name>qMessageWin</name>
    <message>
        <source>Title</source>
        <translation>标题</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>qPageGimbal</name>
    <message>
        <source>Channel</source>
        <translation>通道</translation>
    </message>
    <message>
        <source>ROLL</source>
        <translation>横滚</translation>
    </message>
    <message>
        <source>TILT</source>
        <translation>俯仰</translation>
    </message>
    <message>
        <source>PAN</source>
        <translation>航向</translation>
    </message>
    <message>
        <source>MODE</source>
        <translation>模式</translation>
    </message>
    <message>
        <source>Function</source>
        <translation>功能</translation>
    </message>
    <message>
        <source>SHUT</source>
        <translation>快门</translation>
    </message>
    <message>
        <source>AUX1</source>
        <translation>AUX1</translation>
    </message>
    <message>
        <source>AUX2</source>
        <translation>AUX2</translation>
    </message>
    <message>
        <source>AUX3</source>
        <translation>AUX3</translation>
    </message>
    <message>
        <source>Read Data</source>
        <translation>读取数据</translation>
    </message>
    <message>
        <source>Write Data</source>
        <translation>写入数据</translation>
    </message>
    <message>
        <source>Camera Charging Set</source>
        <translation>相机充电设置</translation>
    </message>
    <message>
        <source>ON</source>
        <translation>开</translation>
    </message>
    <message>
        <source>OFF</source>
        <translation>关</translation>
    </message>
    <message>
        <source>Read</source>
        <translation>读取</translation>
    </message>
    <message>
        <source>Write</source>
        <translation>写入</translation>
    </message>
    <message>
        <source>Gimbal</source>
        <translation>云台</translation>
    </message>
    <message>
        <source>Disc.</source>
        <translation>断开</translation>
    </message>
    <message>
        <source>H.Free</source>
        <translation>航向自由</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>回中</translation>
    </message>
    <message>
        <source>H.Trace</source>
        <translation>航向跟随</translation>
    </message>
    <message>
        <source>DOWN</source>
        <translation>向下</translation>
    </message>
    <message>
        <source>FORWARD</source>
        <translation>向前</translation>
    </message>
</context>
<context>
    <name>qResources</name>
    <message>
        <source>View</source>
        <translation>查看</translation>
    </message>
    <message>
        <source>Basic</source>
        <translation>基本</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>高级</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>工具</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>升级</translation>
    </message>
    <message>
        <source>Internal</source>
        <translation>内部</translation>
    </message>
    <message>
        <source>QLabel {font:normal 12px &quot;Arial&quot;;color:white}</source>
        <translation>QLabel {font:normal 12px &quot;Arial&quot;;color:white}</translation>
    </message>
    <message>
        <source>QLabel {font:normal 12px &quot;Arial&quot;;color: rgb(11, 163, 212)}</source>
        <translation>QLabel {font:normal 12px &quot;Arial&quot;;color: rgb(11, 163, 212)}</translation>
    </message>
    <message>
        <source>QLabel {font:bold 12px &quot;Arial&quot;;color: rgb(11, 163, 212)}</source>
        <translation>QLabel {font:bold 12px &quot;Arial&quot;;color: rgb(11, 163, 212)}</translation>
    </message>
    <message>
        <source>QLabel {font:bold 13px &quot;Arial&quot;;color:white}</source>
        <translation>QLabel {font:bold 13px &quot;Arial&quot;;color:white}</translation>
    </message>
    <message>
        <source>QLabel {font:bold 12px &quot;Arial&quot;;color:red}</source>
        <translation>QLabel {font:bold 12px &quot;Arial&quot;;color:red}</translation>
    </message>
    <message>
        <source>font : normal  &quot;Arial&quot;;color: rgb(11, 163, 212);</source>
        <translation>font : normal  &quot;Arial&quot;;color: rgb(11, 163, 212);</translation>
    </message>
    <message>
        <source>font : normal &quot;Arial&quot;; color : black;</source>
        <translation>font : normal &quot;Arial&quot;; color : black;</translation>
    </message>
    <message>
        <source>Assistant is already running!</source>
        <translation>调参助手已在运行！</translation>
    </message>
    <message>
        <source>Do you really want to restore the default settings? Before you select Yes, please disconnect the power to all motors or remove all propellers.</source>
        <translation>确定要恢复默认设置吗？选择“是”之前，请断开所有电机的电源或拆下所有螺旋桨。</translation>
    </message>
    <message>
        <source>Do you really want to upgrade the Firmware? Before you select Yes, please disconnect the power to all motors or remove all propellers.</source>
        <translation>确定要升级固件吗？选择“是”之前，请断开所有电机的电源或拆下所有螺旋桨。</translation>
    </message>
    <message>
        <source>Press Enter to Write. </source>
        <translation>按回车键写入。 </translation>
    </message>
    <message>
        <source>Network error,please check you connection to the internet and restart the application! </source>
        <translation>网络错误，请检查网络连接后重新启动程序！ </translation>
    </message>
    <message>
        <source>After calibration, put all the TX sticks to their center position, then press &quot;Finish&quot; to store the center points.</source>
        <translation>校准完成后，请将遥控器所有摇杆回中，然后点击“完成”保存中位点。</translation>
    </message>
</context>
<context>
    <name>qSoftwareUpdater</name>
    <message>
        <source>Software Update</source>
        <translation>软件更新</translation>
    </message>
    <message>
        <source>Current Software Version:</source>
        <translation>当前软件版本：</translation>
    </message>
    <message>
        <source>This version must be Updated.</source>
        <translation>此版本必须更新。</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>升级</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>No Updates!</source>
        <translation>没有更新！</translation>
    </message>
    <message>
        <source>New version:</source>
        <translation>新版本：</translation>
    </message>
    <message>
        <source>Checking for software updates...</source>
        <translation>正在检查软件更新...</translation>
    </message>
</context>
<context>
    <name>qTabPage</name>
    <message>
        <source>Default</source>
        <translation>默认</translation>
    </message>
</context>
<context>
    <name>qTxCali</name>
    <message>
        <source>Rotating Calibration</source>
        <translation>旋转校准</translation>
    </message>
    <message>
        <source>Start Cali</source>
        <translation>开始校准</translation>
    </message>
    <message>
        <source>Range Record</source>
        <translation>行程记录</translation>
    </message>
    <message>
        <source>Tilt up</source>
        <translation>向上俯仰</translation>
    </message>
    <message>
        <source>Roll left</source>
        <translation>向左横滚</translation>
    </message>
    <message>
        <source>Roll right</source>
        <translation>向右横滚</translation>
    </message>
    <message>
        <source>Tilt down</source>
        <translation>向下俯仰</translation>
    </message>
    <message>
        <source>Calibration</source>
        <translation>校准</translation>
    </message>
    <message>
        <source>Start Rec</source>
        <translation>开始记录</translation>
    </message>
    <message>
        <source>The Tilt record is finished</source>
        <translation>俯仰记录完成</translation>
    </message>
    <message>
        <source>The gimbal is not tilting up enough.</source>
        <translation>云台向上俯仰不足。</translation>
    </message>
    <message>
        <source>Tilting up is recorded,now please tilt down.</source>
        <translation>向上俯仰已记录，现在请向下俯仰。</translation>
    </message>
    <message>
        <source>The gimbal is not tilting down enough</source>
        <translation>云台向下俯仰不足</translation>
    </message>
    <message>
        <source>Pitching down record OK, now pitching up</source>
        <translation>向下俯仰记录成功，现在请向上俯仰</translation>
    </message>
    <message>
        <source>The Roll record is finished</source>
        <translation>横滚记录完成</translation>
    </message>
    <message>
        <source>The gimbal is not rolling left enough.</source>
        <translation>云台向左横滚不足。</translation>
    </message>
    <message>
        <source>Rolling left is recorded, now please roll to the 
right side.</source>
        <translation>向左横滚已记录，现在请横滚到
右侧。</translation>
    </message>
    <message>
        <source>The gimbal is not rolling right enough.</source>
        <translation>云台向右横滚不足。</translation>
    </message>
    <message>
        <source>Rolling right record OK, now rolling left</source>
        <translation>向右横滚记录成功，现在请向左横滚</translation>
    </message>
    <message>
        <source>Fix the gimbal on aircraft,place the aircraft on a very flat surface,then rotate the aircraft around its center axis 2 circles.</source>
        <translation>将云台固定在飞行器上，把飞行器放在非常平整的表面上，然后绕飞行器中心轴旋转两圈。</translation>
    </message>
    <message>
        <source>Start Rotate</source>
        <translation>开始旋转</translation>
    </message>
    <message>
        <source>Calibration is finished,click the button to save data.</source>
        <translation>校准完成，请点击按钮保存数据。</translation>
    </message>
    <message>
        <source>Data Save</source>
        <translation>保存数据</translation>
    </message>
    <message>
        <source>Data saved,please disassemble fixtures then repower the gimbal.</source>
        <translation>数据已保存，请拆下固定装置后重新给云台上电。</translation>
    </message>
    <message>
        <source>Finished</source>
        <translation>完成</translation>
    </message>
</context>
<context>
    <name>qUpdater</name>
    <message>
        <source>Main Controller</source>
        <translation>主控</translation>
    </message>
    <message>
        <source>IMU</source>
        <translation>IMU</translation>
    </message>
    <message>
        <source>GPS</source>
        <translation>GPS</translation>
    </message>
    <message>
        <source>LED</source>
        <translation>LED</translation>
    </message>
    <message>
        <source>PMU</source>
        <translation>PMU</translation>
    </message>
    <message>
        <source>Receiver</source>
        <translation>接收机</translation>
    </message>
    <message>
        <source>NV08C</source>
        <translation>NV08C</translation>
    </message>
    <message>
        <source>Glonass</source>
        <translation>Glonass</translation>
    </message>
    <message>
        <source>CMU</source>
        <translation>CMU</translation>
    </message>
    <message>
        <source>Firmware Upgrade</source>
        <translation>固件升级</translation>
    </message>
    <message>
        <source>Device name:</source>
        <translation>设备名称：</translation>
    </message>
    <message>
        <source>Current version:</source>
        <translation>当前版本：</translation>
    </message>
    <message>
        <source>Upgrade to:</source>
        <translation>升级到：</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>升级</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Please connect to the controller!</source>
        <translation>请连接控制器！</translation>
    </message>
    <message>
        <source>Checking for %1 firmware updates, please wait...</source>
        <translation>正在检查%1固件更新，请稍候...</translation>
    </message>
    <message>
        <source>Network error! Please</source>
        <translation>网络错误！请</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Upgrading ,please wait...</source>
        <translation>正在升级，请稍候...</translation>
    </message>
    <message>
        <source>Firmware downloading is in process, please try again later!</source>
        <translation>固件正在下载，请稍后再试！</translation>
    </message>
    <message>
        <source>Upgrade Error!</source>
        <translation>升级错误！</translation>
    </message>
    <message>
        <source>Device is connected!</source>
        <translation>设备已连接！</translation>
    </message>
    <message>
        <source>No firmware updates!</source>
        <translation>没有固件更新！</translation>
    </message>
    <message>
        <source>Offline: kept firmware %1 of %2</source>
        <translation>离线：已保存的固件 %1（%2）</translation>
    </message>
    <message>
        <source>New version:</source>
        <translation>新版本：</translation>
    </message>
    <message>
        <source>Downloading, please wait...</source>
        <translation>正在下载，请稍候...</translation>
    </message>
    <message>
        <source>Network error, Please </source>
        <translation>网络错误，请 </translation>
    </message>
    <message>
        <source>Downloading ... %1%</source>
        <translation>正在下载 ... %1%</translation>
    </message>
    <message>
        <source>Download error! Please</source>
        <translation>下载错误！请</translation>
    </message>
    <message>
        <source>Download successfully!</source>
        <translation>下载成功！</translation>
    </message>
    <message>
        <source>Test: Username or Password Error!</source>
        <translation>测试：用户名或密码错误！</translation>
    </message>
    <message>
        <source>Upgrade success! Please power cycle device!</source>
        <translation>升级成功！请重新给设备上电！</translation>
    </message>
    <message>
        <source>Upgrade failure! Please power cycle device and try again!</source>
        <translation>升级失败！请重新给设备上电后再试！</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>Failure</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>Upgrade timeout! Please power cycle device and try again!</source>
        <translation>升级超时！请重新给设备上电后再试！</translation>
    </message>
    <message>
        <source>Verifying the data, Please wait...</source>
        <translation>正在校验数据，请稍候...</translation>
    </message>
    <message>
        <source>Verify Success!</source>
        <translation>校验成功！</translation>
    </message>
    <message>
        <source>Verify Failed!</source>
        <translation>校验失败！</translation>
    </message>
    <message>
        <source>Upgrade failure! The gimbal was lost. Please reconnect it, power cycle it and try again!</source>
        <translation>升级失败！云台连接已断开，请重新连接、重新上电后再试！</translation>
    </message>
    <message>
        <source>The server refused the download! Please log in again.</source>
        <translation>服务器拒绝了下载！请重新登录。</translation>
    </message>
</context>
<context>
    <name>qUpgradePage</name>
    <message>
        <source>Not checked: connect the gimbal</source>
        <translation>未检查：请连接云台</translation>
    </message>
    <message>
        <source>Network error! Click to check again</source>
        <translation>网络错误！点击重新检查</translation>
    </message>
    <message>
        <source>Not checked: no server</source>
        <translation>未检查：无法连接服务器</translation>
    </message>
    <message>
        <source>Not checked: please log in</source>
        <translation>未检查：请先登录</translation>
    </message>
    <message>
        <source>Checking for updates...</source>
        <translation>正在检查更新...</translation>
    </message>
    <message>
        <source>Main Controller</source>
        <translation>主控</translation>
    </message>
    <message>
        <source>IMU</source>
        <translation>IMU</translation>
    </message>
    <message>
        <source>PMU</source>
        <translation>PMU</translation>
    </message>
    <message>
        <source>LED</source>
        <translation>LED</translation>
    </message>
    <message>
        <source>GPS</source>
        <translation>GPS</translation>
    </message>
    <message>
        <source>Receiver</source>
        <translation>接收机</translation>
    </message>
    <message>
        <source>NV08C</source>
        <translation>NV08C</translation>
    </message>
    <message>
        <source>Glonass</source>
        <translation>Glonass</translation>
    </message>
    <message>
        <source>CMU</source>
        <translation>CMU</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>升级</translation>
    </message>
    <message>
        <source>Loader</source>
        <translation>引导程序</translation>
    </message>
    <message>
        <source>Hardware ID</source>
        <translation>硬件ID</translation>
    </message>
    <message>
        <source>Firmware</source>
        <translation>固件</translation>
    </message>
    <message>
        <source>Basic</source>
        <translation>基本</translation>
    </message>
    <message>
        <source>Advance</source>
        <translation>高级</translation>
    </message>
    <message>
        <source>No updates</source>
        <translation>没有更新</translation>
    </message>
    <message>
        <source> You must update </source>
        <translation> 您必须将</translation>
    </message>
    <message>
        <source> firmware to new version.  </source>
        <translation>固件更新到新版本。  </translation>
    </message>
    <message>
        <source>Latest version:</source>
        <translation>最新版本：</translation>
    </message>
    <message>
        <source>New version available:</source>
        <translation>有新版本：</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>Please connect to the controller!</source>
        <translation>请连接控制器！</translation>
    </message>
    <message>
        <source>Network error,please check you connection to the internet and restart the application! </source>
        <translation>网络错误，请检查网络连接后重新启动程序！ </translation>
    </message>
    <message>
        <source>Please login first! </source>
        <translation>请先登录！ </translation>
    </message>
    <message>
        <source>Current connection does not support upgrade! </source>
        <translation>当前连接不支持升级！ </translation>
    </message>
</context>
<context>
    <name>qWelcome</name>
    <message>
        <source>Continue without a gimbal</source>
        <translation>不连接云台继续</translation>
    </message>
    <message>
        <source>Connect the gimbal by USB...</source>
        <translation>请用 USB 连接云台……</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>跳过</translation>
    </message>
    <message>
        <source>Assistant</source>
        <translation>调参助手</translation>
    </message>
    <message>
        <source>Stelvar camera gimbal</source>
        <translation>Stelvar 相机云台</translation>
    </message>
</context>
</TS>
